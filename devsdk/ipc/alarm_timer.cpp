// One-shot alarm timers. A sorted list under one mutex and a thread that
// sleeps until the earliest deadline: nothing is allocated, freed or called
// from a signal handler.
#include "ipc/alarm_timer.h"

#include <signal.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

std::atomic<int> sig_received{0};

namespace {

struct AlarmTimerNode {
  int id;
  time_t deadline;
  AlarmTimerCallback callback;
  char text[128];
  uint16_t no_text;
};

// Never destroyed: a timer thread still running at exit finds it intact.
struct Module {
  std::recursive_mutex mu;  // callbacks run under it and may add or cancel
  std::condition_variable_any changed;
  std::list<AlarmTimerNode> timers;  // by deadline, equal ones in order of adding
  int next_id = 0;
  bool quit = false;
  unsigned generation = 0;  // a thread runs only for its own generation
  std::thread thread;
  std::thread::id thread_id;
};
Module& M() {
  static Module* m = new Module;
  return *m;
}

constexpr int kLastId = 256;

extern "C" void NoteAlarm(int signo) { sig_received.store(signo); }

void InstallHandler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = NoteAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &sa, nullptr);
}

void Run(unsigned generation) {
  Module& m = M();
  std::unique_lock<std::recursive_mutex> lk(m.mu);
  while (!m.quit && m.generation == generation) {
    if (m.timers.empty()) {
      m.changed.wait(lk);
      continue;
    }
    const time_t due = m.timers.front().deadline;
    if (time(nullptr) < due) {
      m.changed.wait_until(lk, std::chrono::system_clock::from_time_t(due));
      continue;
    }
    const AlarmTimerNode node = m.timers.front();
    m.timers.pop_front();
    if (node.callback != nullptr) node.callback(node.id, node.no_text != 0 ? nullptr : node.text);
  }
}

// Under m.mu.
void StartThread(Module& m) {
  if (m.thread.joinable()) return;
  m.quit = false;
  m.thread = std::thread(Run, ++m.generation);
  m.thread_id = m.thread.get_id();
}

}  // namespace

extern "C" {

void alarm_timer_init(void) {
  Module& m = M();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  m.timers.clear();
  m.next_id = 0;
  InstallHandler();
  StartThread(m);
  m.changed.notify_all();
}

int alarm_timer_add(int seconds, AlarmTimerCallback callback, const char* text) {
  if (seconds <= 0) return -1;
  Module& m = M();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  AlarmTimerNode node{};
  node.id = m.next_id;
  m.next_id = m.next_id == kLastId ? 0 : m.next_id + 1;
  node.callback = callback;
  if (text != nullptr) {
    strncpy(node.text, text, sizeof node.text - 1);
  } else {
    node.no_text = 1;
  }
  node.deadline = time(nullptr) + seconds;
  // After the last node whose deadline is not later than the new one.
  auto pos = m.timers.end();
  while (pos != m.timers.begin() && std::prev(pos)->deadline > node.deadline) --pos;
  m.timers.insert(pos, node);
  StartThread(m);
  m.changed.notify_all();
  return node.id;
}

void alarm_timer_cancel(int id) {
  Module& m = M();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  for (auto it = m.timers.begin(); it != m.timers.end(); ++it) {
    if (it->id == id) {
      m.timers.erase(it);
      break;
    }
  }
  m.changed.notify_all();
}

void alarm_timer_clear(void) {
  Module& m = M();
  std::thread t;
  {
    std::lock_guard<std::recursive_mutex> lk(m.mu);
    m.timers.clear();
    m.quit = true;
    // A callback clearing the module from the timer thread leaves the thread
    // to end by itself.
    if (std::this_thread::get_id() == m.thread_id) {
      m.thread.detach();
    } else {
      t = std::move(m.thread);
    }
    m.thread_id = std::thread::id();
    m.changed.notify_all();
  }
  if (t.joinable()) t.join();
}

void check_alarm_signal(int, const char*) { sig_received.store(SIGALRM); }

void set_sig_received(int signo) { sig_received.store(signo); }

}  // extern "C"
