// The resources that pages hold by number: whose they are, how long they live, what they may take.
#include "plugins/resource_table.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace casement::detail {
namespace {

struct Held : Resource {
  explicit Held(std::uint64_t bytes_ = 0) : bytes(bytes_) {}
  std::uint64_t held_bytes() const override { return bytes; }
  std::uint64_t bytes;
};

constexpr PageId PAGE{1, 1};
constexpr PageId LATER_PAGE{1, 2};
constexpr PageId OTHER_WINDOW{2, 1};

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.page_changed(PAGE);
    table_.page_changed(OTHER_WINDOW);
  }

  ResourceId add_held(PageId page, std::uint64_t bytes) {
    auto claim = table_.claim(page, bytes);
    EXPECT_TRUE(claim.has_value()) << claim.error();
    auto id = table_.add(std::move(*claim), std::make_shared<Held>(bytes));
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or(0);
  }

  ResourceTable table_;
};

TEST_F(Resources, AreKnownOnlyToThePageThatMadeThem) {
  auto made = std::make_shared<Held>();
  const ResourceId id = table_.add(PAGE, made);
  EXPECT_EQ(table_.get<Held>(PAGE, id), made);
  EXPECT_EQ(table_.get<Held>(OTHER_WINDOW, id), nullptr);
  EXPECT_EQ(table_.find_as<Held>(OTHER_WINDOW, id, "held").error(), "unknown resource id " + std::to_string(id));
  EXPECT_FALSE(table_.close(OTHER_WINDOW, id));
  EXPECT_TRUE(table_.close(PAGE, id));
  EXPECT_EQ(table_.get<Held>(PAGE, id), nullptr);
}

TEST_F(Resources, GoWithTheirDocumentAndTheirWindow) {
  std::weak_ptr<Resource> of_page, of_other;
  {
    auto a = std::make_shared<Held>();
    auto b = std::make_shared<Held>();
    of_page = a;
    of_other = b;
    table_.add(PAGE, a);
    table_.add(OTHER_WINDOW, b);
  }
  table_.page_changed(LATER_PAGE);
  EXPECT_TRUE(of_page.expired());
  EXPECT_FALSE(of_other.expired());
  // What the earlier document still asks for comes to nothing.
  const ResourceId late = table_.add(PAGE, std::make_shared<Held>());
  EXPECT_EQ(table_.get<Held>(PAGE, late), nullptr);
  EXPECT_EQ(table_.claim(PAGE, 1).error(), "the page that asked has gone");
  table_.window_closed(OTHER_WINDOW.window);
  EXPECT_TRUE(of_other.expired());
  EXPECT_EQ(table_.claim(OTHER_WINDOW, 1).error(), "the page that asked has gone");
}

TEST_F(Resources, OfOnePageTakeNoMoreThanItsBudget) {
  const std::string over =
      "the page's resources would take more than " + std::to_string(PAGE_RESOURCE_BUDGET) + " bytes";
  const ResourceId big = add_held(PAGE, PAGE_RESOURCE_BUDGET - 10);
  EXPECT_EQ(table_.page_bytes(PAGE), PAGE_RESOURCE_BUDGET - 10);
  EXPECT_EQ(table_.claim(PAGE, 11).error(), over);
  // Other windows have budgets of their own.
  EXPECT_TRUE(table_.claim(OTHER_WINDOW, PAGE_RESOURCE_BUDGET).has_value());
  {
    auto held = table_.claim(PAGE, 10);  // set aside while an image decodes
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(table_.claim(PAGE, 1).error(), over);
  }
  EXPECT_EQ(table_.page_bytes(PAGE), PAGE_RESOURCE_BUDGET - 10);  // given back when dropped
  ASSERT_TRUE(table_.close(PAGE, big));
  EXPECT_EQ(table_.page_bytes(PAGE), 0u);
  // The room set aside beyond what the resource holds goes back when it is added.
  auto claim = table_.claim(PAGE, 100);
  ASSERT_TRUE(claim.has_value());
  ASSERT_TRUE(table_.add(std::move(*claim), std::make_shared<Held>(60)).has_value());
  EXPECT_EQ(table_.page_bytes(PAGE), 60u);
  // A resource bigger than its claim is refused.
  auto small = table_.claim(PAGE, 1);
  ASSERT_TRUE(small.has_value());
  EXPECT_FALSE(table_.add(std::move(*small), std::make_shared<Held>(2)).has_value());
  EXPECT_EQ(table_.page_bytes(PAGE), 60u);
  // A new document starts with the whole budget.
  table_.page_changed(LATER_PAGE);
  EXPECT_EQ(table_.page_bytes(LATER_PAGE), 0u);
  EXPECT_TRUE(table_.claim(LATER_PAGE, PAGE_RESOURCE_BUDGET).has_value());
}

TEST_F(Resources, AClaimOfAnEarlierDocumentIsNotCountedAgainstTheLaterOne) {
  auto claim = table_.claim(PAGE, 1000);
  ASSERT_TRUE(claim.has_value());
  table_.page_changed(LATER_PAGE);
  const ResourceId kept = add_held(LATER_PAGE, 10);
  EXPECT_EQ(table_.add(std::move(*claim), std::make_shared<Held>(5)).error(), "the page that asked has gone");
  EXPECT_EQ(table_.page_bytes(LATER_PAGE), 10u);
  EXPECT_NE(table_.get<Held>(LATER_PAGE, kept), nullptr);
}

}  // namespace
}  // namespace casement::detail
