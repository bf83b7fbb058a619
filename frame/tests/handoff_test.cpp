/*
 * Checks both outcomes of the wait in runAndWait: a job that another thread finishes within the
 * time limit, and one still queued when the limit passes.
 */
#include "frame/handoff.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(RunAndWait, AnswersOnceTheOtherThreadHasRunTheJob) {
  std::thread other;
  int seen = 0;
  bool ok =
      hx::runAndWait([&](std::function<void()> job) { other = std::thread(std::move(job)); }, [&] { seen = 7; }, 5000);
  // Destroying a std::thread that is still joinable ends the process, so join comes first.
  other.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, 7);
}

TEST(RunAndWait, TimesOutAndTheJobCanStillRunLater) {
  std::vector<std::function<void()>> queued;
  int seen = 0;
  EXPECT_FALSE(
      hx::runAndWait([&](std::function<void()> job) { queued.push_back(std::move(job)); }, [&] { ++seen; }, 20));
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();  // the owner gets to it after the waiter gave up
  EXPECT_EQ(seen, 1);
}
