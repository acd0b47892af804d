// Menu shortcuts as pages write them, turned into GTK's keys and modifiers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "plugins/menu_accelerator.hpp"

namespace casement::detail {
namespace {

TEST(MenuAccelerator, WrittenFormsBecomeGtkKeys) {
  struct Case {
    std::string written;
    guint key;
    GdkModifierType modifiers;
  };
  const auto CONTROL = GDK_CONTROL_MASK, SHIFT = GDK_SHIFT_MASK, ALT = GDK_MOD1_MASK;
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", GDK_KEY_k, GdkModifierType(CONTROL | SHIFT)},
      {"commandorcontrol+q", GDK_KEY_q, CONTROL},
      {"Ctrl+Alt+Delete", GDK_KEY_Delete, GdkModifierType(CONTROL | ALT)},
      {"Option+F4", GDK_KEY_F4, ALT},
      {"Shift+Plus", GDK_KEY_plus, SHIFT},
      {"Ctrl+=", GDK_KEY_equal, CONTROL},
      {"Control+PageDown", GDK_KEY_Page_Down, CONTROL},
      {"Super+Space", GDK_KEY_space, GDK_SUPER_MASK},
      {"F11", GDK_KEY_F11, GdkModifierType(0)},
      {"Ctrl+1", GDK_KEY_1, CONTROL},
      {"Ctrl+XF86AudioPlay", GDK_KEY_AudioPlay, CONTROL},                  // a GTK key name goes through
      {"<Control><Shift>z", GDK_KEY_z, GdkModifierType(CONTROL | SHIFT)},  // GTK's own syntax
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.written);
    ASSERT_TRUE(parsed) << c.written << ": " << parsed.error();
    EXPECT_EQ(*parsed, (Accelerator{c.key, c.modifiers})) << c.written;
  }
}

TEST(MenuAccelerator, MistakesAreRefusedWithTheReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ctrl+", "invalid accelerator `Ctrl+`: no key"},
      {"", "invalid accelerator ``: no key"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key after the modifiers"},
      {"Hyper+K", "invalid accelerator `Hyper+K`: unknown modifier `Hyper`"},
      {"Ctrl+NoSuchKey", "invalid accelerator `Ctrl+NoSuchKey`: not a key that GTK can use as a shortcut"},
      {"<Control>", "invalid accelerator `<Control>`: not a key that GTK can use as a shortcut"},
  };
  for (const auto& [written, error] : cases) EXPECT_EQ(parse_accelerator(written).error(), error) << written;
}

}  // namespace
}  // namespace casement::detail
