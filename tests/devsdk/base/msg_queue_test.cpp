// Queue openers, the bounded wait for a firmware queue and request routing.
#include "base/msg_queue.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/shm_segment.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void RemoveQueue(int id) {
  int qid = msgget(ftok("/opt/ch", id), 0);
  if (qid >= 0) msgctl(qid, IPC_RMID, nullptr);
}

TEST(MsgInitWait, FindsAQueueCreatedHalfASecondLate) {
  RemoveQueue(1);
  std::thread firmware([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    msgget(ftok("/opt/ch", 1), IPC_CREAT | 0666);
  });
  Clock::time_point start = Clock::now();
  int qid = MsgInitWait(1);
  double waited = SecondsSince(start);
  firmware.join();
  EXPECT_GE(qid, 0);
  EXPECT_EQ(msgget(ftok("/opt/ch", 1), 0), qid);
  EXPECT_GE(waited, 0.45);
  EXPECT_LT(waited, 5.0) << "found on a later try, not after the whole wait";
  RemoveQueue(1);
}

// The unit waits 10 s in all; the give-up runs here on a shorter limit.
TEST(MsgInitWait, GivesUpAtItsLimitWithoutCreating) {
  EXPECT_EQ(10 * 1000 * 1000, devsdk::MsgInitWaitLimitUs()) << "the unit's limit";
  devsdk::SetMsgInitWaitLimitUs(1000 * 1000);
  RemoveQueue(21);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(-1, MsgInitWait(21));
  double waited = SecondsSince(start);
  devsdk::SetMsgInitWaitLimitUs(0);
  EXPECT_EQ(10 * 1000 * 1000, devsdk::MsgInitWaitLimitUs()) << "0 restores the unit's limit";
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 4.0);
  EXPECT_LT(msgget(ftok("/opt/ch", 21), 0), 0) << "the wait must not create the queue";
}

TEST(MsgQueue, WithoutKeyDirectoryNothingOpens) {
  ASSERT_EQ(0, rename("/opt/ch", "/opt/ch.away"));
  Clock::time_point start = Clock::now();
  int queue = MsgInit(5);
  int waited = MsgInitWait(5);
  int segment = ShmInit(1);
  double took = SecondsSince(start);
  ASSERT_EQ(0, rename("/opt/ch.away", "/opt/ch"));
  EXPECT_EQ(-1, queue);
  EXPECT_EQ(-1, waited);
  EXPECT_EQ(-1, segment);
  EXPECT_LT(took, 1.0) << "no key, no wait";
}

// A request goes out typed with the server's id and the answer comes back
// typed with the requester's index; sizes are the bytes after the type word.
TEST(MsgQueue, SendRecvTakesTheAnswerAddressedToTheRequester) {
  int qid = MsgInit(6);
  ASSERT_GE(qid, 0);
  std::thread server([qid] {
    IpcMsg<28> req;
    ssize_t n = msgrcv(qid, &req, sizeof(req.body), 6, 0);
    if (n != 28) return;
    IpcMsg<28> other{};
    other.mtype = 12;  // another process's answer, queued first
    memcpy(other.body, "for twelve", 10);
    msgsnd(qid, &other, sizeof(other.body), 0);
    req.mtype = 11;
    req.body[0] ^= 0xFF;
    msgsnd(qid, &req, sizeof(req.body), 0);
  });
  IpcMsg<28> msg{};
  msg.mtype = 6;
  for (int i = 0; i < 28; ++i) msg.body[i] = static_cast<unsigned char>(i);
  int got = MsgSendRecv(qid, 11, &msg, sizeof(msg.body));
  server.join();
  EXPECT_EQ(28, got);
  EXPECT_EQ(11, msg.mtype);
  EXPECT_EQ(0xFF, msg.body[0]);
  EXPECT_EQ(27, msg.body[27]);

  IpcMsg<28> left{};
  EXPECT_EQ(28, MsgRecv(qid, 12, &left, sizeof(left.body)));
  EXPECT_EQ(0, memcmp(left.body, "for twelve", 10));
  EXPECT_EQ(0, MsgKill(qid));
  struct msqid_ds ds;
  EXPECT_NE(0, msgctl(qid, IPC_STAT, &ds)) << "the queue is removed";
}

TEST(MsgQueue, SendRecvDoesNotReceiveAfterAFailedSend) {
  IpcMsg<28> msg{};
  msg.mtype = 6;
  EXPECT_EQ(-1, MsgSendRecv(-1, 11, &msg, sizeof(msg.body)));
  int qid = MsgInit(6);
  ASSERT_GE(qid, 0);
  msg.mtype = 0;  // msgsnd refuses a type below 1
  EXPECT_EQ(-1, MsgSendRecv(qid, 11, &msg, sizeof(msg.body)));
  MsgKill(qid);
}

}  // namespace
