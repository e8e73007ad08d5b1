// The fixtures of the stand-in's own tests: a fresh stand-in for every case,
// with a session open on it, and the embedded default world where a case
// asks for it.
#pragma once

#include <gtest/gtest.h>

#include <rsmsim/control.h>

#include "support/ids.h"

// Ids compare by their text, so that a failure shows both.
#define EXPECT_ID(actual, expected) EXPECT_EQ(rsmsim::idText(actual), rsmsim::idText(expected))

// Any object's information as the stand-in holds it; the object must exist.
inline NTMS_OBJECTINFORMATIONA peekAt(const NTMS_GUID& id)
{
    NTMS_OBJECTINFORMATIONA info{};
    EXPECT_TRUE(rsmsim::peek(id, info));
    return info;
}

// A reset stand-in with session_ open on it for the application "test".
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rsmsim::reset();
        session_ = OpenNtmsSessionA(nullptr, "test", 0);
    }

    HANDLE session_{};
};

// The same, and the embedded default world built after the session opened.
class SimDefaultWorldTest : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        world_ = rsmsim::buildDefaultWorld();
    }

    rsmsim::DefaultWorld world_;
};
