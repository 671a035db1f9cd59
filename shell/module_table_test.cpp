/*
 * Checks adding to and looking up in the global module table, which the tests share through
 * `modules` and `top`. The fixture empties it before and after each test, so slot numbers start
 * from a known state. The two empty handlers are never called: they serve as distinct addresses,
 * and comparing pointers shows which entry a lookup chose.
 */
#include "module_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void first(std::string) {}
void second(std::string) {}

class ModuleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { clearModules(); }
  void TearDown() override { clearModules(); }
};

void expectSentinel(const module& m) {
  EXPECT_EQ(m.name, "NULL");
  EXPECT_EQ(m.handler, nullptr);
}

TEST_F(ModuleTableTest, EmptyTableYieldsTheSentinelForEveryName) {
  EXPECT_EQ(top, -1);
  for (const char* name : {"", "echo", "NULL", " "}) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    expectSentinel(getModule(name));
  }
}

TEST_F(ModuleTableTest, MatchesOnlyWholeExactNames) {
  ASSERT_TRUE(addModule({"echo", &first}));
  ASSERT_TRUE(addModule({"say hi", &second}));
  const struct {
    std::string name;
    ModuleHandler expected;  // nullptr: the sentinel
  } cases[] = {
      {"echo", &first},   {"say hi", &second}, {"Echo", nullptr}, {"ECHO", nullptr},
      {"echo ", nullptr}, {" echo", nullptr},  {"ech", nullptr},  {"echoo", nullptr},
      {"say", nullptr},   {"hi", nullptr},     {"", nullptr},     {"echo\r", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    const module found = getModule(c.name);
    if (c.expected == nullptr) {
      expectSentinel(found);
    } else {
      EXPECT_EQ(found.name, c.name);
      EXPECT_EQ(found.handler, c.expected);
    }
  }
}

TEST_F(ModuleTableTest, FirstOfSameNamedModulesWins) {
  ASSERT_TRUE(addModule({"twin", &first}));
  ASSERT_TRUE(addModule({"twin", &second}));
  // The search goes up from slot 0 and stops at the first match, so the second twin is stored but
  // not found by name.
  EXPECT_EQ(getModule("twin").handler, &first);
}

TEST_F(ModuleTableTest, EmptyNameFindsOnlyAModuleRegisteredWithIt) {
  ASSERT_TRUE(addModule({"", &first}));
  EXPECT_EQ(getModule("").handler, &first);
}

TEST_F(ModuleTableTest, HoldsTwoHundredModulesAndRefusesTheNext) {
  for (int i = 0; i < moduleCapacity; ++i) {
    ASSERT_TRUE(addModule({"m" + std::to_string(i), &first})) << "module " << i;
  }
  // `top` is the index of the last filled slot, not a count: 200 adds take it from -1 to 199,
  // where addModule refuses more.
  EXPECT_EQ(top, 199);
  EXPECT_EQ(modules[199].name, "m199");
  EXPECT_EQ(getModule("m199").handler, &first);

  EXPECT_FALSE(addModule({"extra", &second}));
  EXPECT_EQ(top, 199);
  EXPECT_EQ(modules[199].name, "m199");
  EXPECT_EQ(modules[199].handler, &first);
  expectSentinel(getModule("extra"));
}

TEST_F(ModuleTableTest, ReturnedModuleIsACopy) {
  ASSERT_TRUE(addModule({"echo", &first}));
  module found = getModule("echo");
  found.name = "changed";
  found.handler = &second;
  EXPECT_EQ(modules[0].name, "echo");
  EXPECT_EQ(modules[0].handler, &first);
  EXPECT_EQ(getModule("echo").handler, &first);
}

TEST_F(ModuleTableTest, TopOutsideTheTableIsNeverUsedToIndexPastIt) {
  ASSERT_TRUE(addModule({"echo", &first}));
  // The upper bound refuses 200 and 1000; the lower one refuses -2, which `++top` would turn into
  // index -1.
  for (const std::int32_t bad : {moduleCapacity, 1000, -2}) {
    SCOPED_TRACE("top " + std::to_string(bad));
    top = bad;
    EXPECT_FALSE(addModule({"extra", &second}));
    EXPECT_EQ(top, bad);
  }
  // Lookup clamps 1000 to slot 199, so it still finds slot 0 and passes over the cleared slots.
  top = 1000;
  EXPECT_EQ(getModule("echo").handler, &first);
  expectSentinel(getModule("extra"));
}

}  // namespace
