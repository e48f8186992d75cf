/*
 * Drives a queue of outgoing bytes, typed input and terminal replies mixed, against a fake writer
 * whose capacity and errors the tests set. The tests check that bytes leave in the order they were
 * appended, that only replies are limited, and which errors Flush hands back.
 */
#include "terminal/write_queue.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace zuv::terminal {
namespace {

// A program side that takes at most `room` bytes, then reports EAGAIN.
struct Sink {
  std::string got;
  size_t room = 0;
  int fail = 0;
  ssize_t operator()(const char* p, size_t n) {
    if (fail) {
      errno = fail;
      return -1;
    }
    if (room == 0) {
      errno = EAGAIN;
      return -1;
    }
    size_t k = std::min(n, room);
    got.append(p, k);
    room -= k;
    return static_cast<ssize_t>(k);
  }
};

TEST(WriteQueueTest, KeepsOrderAcrossPartialWrites) {
  WriteQueue q;
  Sink s;
  q.Append("typed ");
  EXPECT_TRUE(q.AppendReply("\x1b[1;1R"));
  q.Append(std::string(100000, 'p'));
  s.room = 10;
  EXPECT_EQ(q.Flush(std::ref(s)), 0);
  // Ten bytes are the six of the typed text and the first four of the six-byte reply, so two reply
  // bytes stay queued.
  EXPECT_EQ(s.got, "typed \x1b[1;");
  EXPECT_EQ(q.ReplyBytes(), 2u);
  s.room = 1 << 20;
  EXPECT_EQ(q.Flush(std::ref(s)), 0);
  EXPECT_EQ(s.got, "typed \x1b[1;1R" + std::string(100000, 'p'));
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.ReplyBytes(), 0u);
}

TEST(WriteQueueTest, RepliesAreCappedTypedBytesNever) {
  WriteQueue q;
  std::string reply(1000, 'r');
  size_t kept = 0;
  for (int i = 0; i < 100; ++i) kept += q.AppendReply(reply) ? 1 : 0;
  EXPECT_EQ(kept, WriteQueue::kMaxReplyBytes / reply.size());
  EXPECT_LE(q.ReplyBytes(), WriteQueue::kMaxReplyBytes);
  q.Append(std::string(1 << 20, 't'));
  EXPECT_EQ(q.Bytes(), q.ReplyBytes() + (1u << 20));
  // Once the program takes some, replies fit again.
  Sink s;
  // The replies were queued first, so these 2000 bytes come off them and make room for another
  // 1000.
  s.room = 2000;
  q.Flush(std::ref(s));
  EXPECT_TRUE(q.AppendReply(reply));
}

TEST(WriteQueueTest, FailureOtherThanAgainIsReported) {
  WriteQueue q;
  q.Append("x");
  Sink s;
  s.fail = EIO;
  EXPECT_EQ(q.Flush(std::ref(s)), EIO);
  // The sink goes on failing with EINTR, so a Flush that retried it without end would hang here.
  s.fail = EINTR;
  EXPECT_EQ(q.Flush(std::ref(s)), 0);
  EXPECT_FALSE(q.Empty());
}

}  // namespace
}  // namespace zuv::terminal
