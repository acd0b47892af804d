/*
 * Queues jobs under a mutex and runs them in posting order from an idle source on GLib's default
 * main context. One source serves every job posted before it fires, and the batch runs with the
 * lock released, so a job may post again. Closing refuses later jobs and drops those still queued.
 */
#include "gui_dispatcher.hpp"

#include <glib.h>

#include "callback_guard.hpp"

#include <cstdio>
#include <cstdlib>

namespace casement::detail {

void GuiDispatcher::bind_to_current_thread() {
  std::lock_guard lock(mutex_);
  gui_thread_ = std::this_thread::get_id();
}

bool GuiDispatcher::on_gui_thread() const {
  std::lock_guard lock(mutex_);
  return gui_thread_ == std::this_thread::get_id();
}

bool GuiDispatcher::post(std::move_only_function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(job));
    // The source already pending will take this job too.
    if (scheduled_) return true;
    scheduled_ = true;
  }
  // Always through a source, never in place: the poster may hold locks of its own.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The source holds its own shared pointer, so the dispatcher lives until the source is
  // destroyed.
  g_source_set_callback(source, &GuiDispatcher::drain, new std::shared_ptr<GuiDispatcher>(shared_from_this()),
                        [](gpointer p) { delete static_cast<std::shared_ptr<GuiDispatcher>*>(p); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

int GuiDispatcher::drain(void* self) {
  (*static_cast<std::shared_ptr<GuiDispatcher>*>(self))->run_queued();
  return G_SOURCE_REMOVE;
}

void GuiDispatcher::run_queued() {
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Cleared together with the swap: a job posted while this batch runs schedules a new source.
    scheduled_ = false;
  }
  // Guarded one by one, so a job that throws does not stop those after it.
  for (auto& job : batch) guarded("a job on the GUI thread", job);
}

void GuiDispatcher::close() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroying the jobs outside the lock breaks their promises.
}

void assert_gui_thread(const GuiDispatcher& gui, const char* where) {
  if (!gui.on_gui_thread()) {
    std::fprintf(stderr, "casement: %s called off the GUI thread\n", where);
    std::abort();
  }
}

}  // namespace casement::detail
