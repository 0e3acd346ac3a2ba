// Two processes rewrite platform.conf at once while a third reads it: the
// file is always there and whole, and no rewrite undoes another's key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "conf_file.h"
#include "conf_test_util.h"
#include "platform_conf.h"

namespace {

constexpr int kRounds = 1000;

// Exit codes of the children.
enum : int { kOk = 0, kSetFailed = 2, kMissing = 3, kPartial = 4, kWentBack = 5 };

const std::string kBase = [] {
  std::string s = "accessip=10.0.0.1\nclientid=CID42\n";
  for (int i = 0; i < 40; ++i) s += "filler" + std::to_string(i) + "=" + std::string(20, 'f') + "\n";
  return s;
}();

pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Value of the last "key=" line, -1 when the key is absent.
long LastValue(const std::string& text, const std::string& key) {
  size_t at = text.rfind("\n" + key + "=");
  if (at == std::string::npos) return -1;
  return strtol(text.c_str() + at + key.size() + 2, nullptr, 10);
}

int Writer(const char* key) {
  for (int i = 1; i <= kRounds; ++i) {
    if (platform_conf_set(key, std::to_string(i).c_str(), 0) != 0) return kSetFailed;
  }
  return kOk;
}

// Reads until `stop_fd` reaches its end (the writers are done), then once more.
int Reader(int stop_fd) {
  long seen_a = -1;
  long seen_b = -1;
  long reads = 0;
  for (bool last = false;; ++reads) {
    char c;
    if (!last && read(stop_fd, &c, 1) == 0) last = true;
    std::string text;
    if (!conf_file::ReadAll(PLATFORM_CONF_PATH, &text)) return kMissing;
    if (text.compare(0, kBase.size(), kBase) != 0 || text.back() != '\n') return kPartial;
    char id[128] = {0};
    if (platform_conf_read_clientid(id) != 0) return kMissing;
    if (strcmp(id, "CID42") != 0) return kPartial;
    long a = LastValue(text, "ctr_a");
    long b = LastValue(text, "ctr_b");
    // A lost rewrite shows as a key that vanishes or a count that goes back.
    if (a < seen_a || b < seen_b) return kWentBack;
    seen_a = a;
    seen_b = b;
    if (last) break;
  }
  fprintf(stderr, "reader: %ld reads\n", reads);
  return seen_a == kRounds && seen_b == kRounds ? kOk : kWentBack;
}

using ConcurrencyTest = conftest::ConfTest;

TEST_F(ConcurrencyTest, TwoWritersAndAReader) {
  conftest::WriteConf(kBase);
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_NONBLOCK), 0);
  pid_t reader = Spawn([&] {
    close(stop[1]);
    return Reader(stop[0]);
  });
  close(stop[0]);
  pid_t writers[] = {Spawn([] { return Writer("ctr_a"); }), Spawn([] { return Writer("ctr_b"); })};
  for (pid_t pid : writers) {
    ASSERT_GT(pid, 0) << "fork failed";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kOk) << "writer status " << status;
  }
  close(stop[1]);
  ASSERT_GT(reader, 0) << "fork failed";
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status)) << "reader status " << status;
  EXPECT_EQ(WEXITSTATUS(status), kOk) << "reader: 3 missing, 4 partial, 5 lost a rewrite";

  const std::string text = conftest::ReadConf();
  ASSERT_EQ(text.compare(0, kBase.size(), kBase), 0) << text;
  const std::string tail = text.substr(kBase.size());
  EXPECT_TRUE(tail == "ctr_a=1000\nctr_b=1000\n" || tail == "ctr_b=1000\nctr_a=1000\n") << tail;
}

TEST_F(ConcurrencyTest, ThreadsOfOneProcess) {
  conftest::WriteConf(kBase);
  std::vector<std::thread> threads;
  std::vector<int> rc(4, -1);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &rc] {
      std::string key = "thr" + std::to_string(t);
      rc[t] = kOk;
      for (int i = 1; i <= 200; ++i) {
        if (platform_conf_set(key.c_str(), std::to_string(i).c_str(), 0) != 0) rc[t] = kSetFailed;
      }
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = conftest::ReadConf();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(rc[t], kOk);
    EXPECT_EQ(LastValue(text, "thr" + std::to_string(t)), 200) << text;
  }
}

}  // namespace
