/*
 * Checks OutputQueue's order across short writes, what Peek hands out, and how the bound drops the
 * oldest pieces whole.
 */
#include "commctrl/bridge/output_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge {
namespace {

// Takes at most step bytes from Next each round, like a short write.
std::string Drain(OutputQueue& q, size_t step) {
  std::string out;
  while (!q.empty()) {
    const std::string_view next = q.Next().substr(0, step);
    out += next;
    q.Consume(next.size());
  }
  return out;
}

TEST(OutputQueue, GivesBackWhatWasPushedInOrderAcrossPartialWrites) {
  OutputQueue q(100);
  q.Push("AT\r");
  q.Push("");
  q.Push("\r\nOK\r\n");
  // The empty push adds nothing: 3 + 6 bytes.
  EXPECT_EQ(q.bytes(), 9u);
  EXPECT_EQ(Drain(q, 2), "AT\r\r\nOK\r\n");
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_EQ(q.dropped_bytes(), 0u);
}

TEST(OutputQueue, PeekGivesTheWaitingPiecesInOrderWithoutTheWrittenPart) {
  OutputQueue q(100);
  q.Push("A");
  q.Push("T\r");
  q.Push("\r\nOK\r\n");
  std::string_view pieces[2];
  EXPECT_EQ(q.Peek(pieces, 0), 0u);
  ASSERT_EQ(q.Peek(pieces, 2), 2u);
  EXPECT_EQ(pieces[0], "A");
  EXPECT_EQ(pieces[1], "T\r");
  // A write that ends inside the second piece.
  q.Consume(2);
  ASSERT_EQ(q.Peek(pieces, 2), 2u);
  EXPECT_EQ(pieces[0], "\r");
  EXPECT_EQ(pieces[1], "\r\nOK\r\n");
  q.Consume(7);
  EXPECT_EQ(q.Peek(pieces, 2), 0u);
  EXPECT_TRUE(q.empty());
}

TEST(OutputQueue, AProgramThatNeverReadsCostsABoundedAmountOldestDroppedFirst) {
  OutputQueue q(1000);
  // Pieces of 10 to 12 bytes against a bound of 1000.
  for (int i = 0; i < 500; ++i) q.Push("answer " + std::to_string(i) + "\r\n");
  EXPECT_LE(q.bytes(), 1000u);
  EXPECT_GT(q.dropped_bytes(), 0u);
  const std::string left = Drain(q, 64);
  // The newest answers are the ones kept, whole.
  const std::string newest = "answer 499\r\n";
  ASSERT_GE(left.size(), newest.size());
  EXPECT_EQ(left.substr(left.size() - newest.size()), newest);
  // The kept text starts on a piece boundary: no piece is cut.
  EXPECT_EQ(left.rfind("answer ", 0), 0u);
}

TEST(OutputQueue, AnAnswerLargerThanTheBoundIsKeptWhole) {
  OutputQueue q(10);
  q.Push("old");
  q.Push(std::string(50, 'x'));
  EXPECT_EQ(q.bytes(), 50u);
  // 3 + 50 bytes over a bound of 10: "old" goes, and the 50-byte piece stays alone.
  EXPECT_EQ(q.dropped_bytes(), 3u);
  EXPECT_EQ(Drain(q, 7), std::string(50, 'x'));
}

TEST(OutputQueue, DroppingAPartlyWrittenPieceCountsOnlyItsUnwrittenPart) {
  OutputQueue q(10);
  q.Push("0123456789");
  q.Consume(4);
  q.Push("abcdefgh");
  // Only the 6 unwritten bytes of the first piece count as dropped.
  EXPECT_EQ(q.dropped_bytes(), 6u);
  EXPECT_EQ(Drain(q, 100), "abcdefgh");
}

}  // namespace
}  // namespace bridge
