// TransactionOptions, TransactionType and TxnState values.
#include <gtest/gtest.h>

#include "korvane/client/TransactionOptions.h"
#include "korvane/client/TransactionType.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/txn/TxnState.h"

namespace korvane {
namespace client {
namespace {

// Pins the defaults of the options, the limits their setters enforce, and how the two enum-like
// classes take plain integers. Bad input is treated in three ways: the option setters throw,
// TransactionType falls back to 2, and TxnState keeps the value it had.
TEST(TransactionOptionsTest, DefaultsAreTwoMinutesDurabilityOneAndTypeOne) {
  TransactionOptions options;
  EXPECT_EQ(120, options.getTimeout());
  EXPECT_EQ(1, options.getDurability());
  EXPECT_EQ(1, static_cast<int>(options.getTransactionType()));
}

TEST(TransactionOptionsTest, RefusedValuesLeaveTheOptionsUnchanged) {
  TransactionOptions options;
  // None of these values is a default, so a refused call that reset a field would be noticed
  // below.
  options.setTimeout(30).setDurability(2).setTransactionType(TransactionType::LOCAL);
  try {
    options.setTimeout(0);
    FAIL();
  } catch (const exception::IllegalStateException& e) {
    EXPECT_EQ("TransactionOptions::setTimeout", e.getSource());
    EXPECT_EQ("Timeout must be positive!", e.getMessage());
    EXPECT_EQ(-1, e.getErrorCode());
  }
  EXPECT_THROW(options.setTimeout(-3), exception::IllegalStateException);
  try {
    options.setDurability(-1);
    FAIL();
  } catch (const exception::IllegalStateException& e) {
    EXPECT_EQ("TransactionOptions::setDurability", e.getSource());
    EXPECT_EQ("Durability cannot be negative!", e.getMessage());
  }
  // The refused calls, 0 and -3 for the time-out and -1 for the durability, have left no trace.
  EXPECT_EQ(30, options.getTimeout());
  EXPECT_EQ(2, options.getDurability());
  EXPECT_EQ(2, static_cast<int>(options.getTransactionType()));
  // Zero is a valid durability, although it is refused as a time-out.
  options.setDurability(0);
  EXPECT_EQ(0, options.getDurability());
}

// Any number tried here other than 1 becomes 2. The assignment of 1 in between makes sure that the
// 2 after assigning 0 is a new result and not left over from the 7.
TEST(TransactionOptionsTest, TransactionTypeAssignsOneOrTwo) {
  TransactionType type(TransactionType::TWO_PHASE);
  type = 7;
  EXPECT_EQ(2, static_cast<int>(type));
  type = 1;
  EXPECT_EQ(1, static_cast<int>(type));
  type = 0;
  EXPECT_EQ(2, static_cast<int>(type));
}

TEST(TransactionOptionsTest, TxnStateAssignsByNumberWithinItsRange) {
  txn::TxnState state(txn::TxnState::NOT_STARTED);
  state = 7;
  EXPECT_EQ(txn::TxnState::ROLLBACK_PENDING, static_cast<int>(state));
  state = 5;
  EXPECT_EQ(txn::TxnState::COMMITTED, static_cast<int>(state));
  // 9 and -1 lie outside the range and are ignored without an exception, so the 5 assigned before
  // stays in force.
  state = 9;
  EXPECT_EQ(txn::TxnState::COMMITTED, static_cast<int>(state));
  state = -1;
  EXPECT_EQ(txn::TxnState::COMMITTED, static_cast<int>(state));
  // The copy holds its own value: assigning to the original afterwards does not reach it.
  txn::TxnState copy = state;
  state = txn::TxnState::ACTIVE;
  EXPECT_EQ(txn::TxnState::COMMITTED, static_cast<int>(copy));
  EXPECT_EQ(1, static_cast<int>(state));
}

}  // namespace
}  // namespace client
}  // namespace korvane
