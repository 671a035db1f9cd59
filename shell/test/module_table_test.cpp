/*
 * Checks the module table, a global array `modules` whose last used slot is `top`, through adding,
 * looking up and clearing. Lookups give back a module by value, or a sentinel named "NULL" without
 * a handler when nothing matches. Because the table is shared by the whole process, the fixture
 * clears it around each test. Several tests also read or set `top` and the slots directly, to
 * check state that a lookup alone would not show.
 */
#include "pelm_tools/module_table.h"

#include <gtest/gtest.h>

#include <string>

#include "printable.h"

namespace {

using testsupport::printable;

// These two serve as distinct addresses to register and compare; no test calls them.
void first(std::string) {}
void second(std::string) {}

// Which of the handlers above `handler` is, so that a failed comparison names the module that
// was expected instead of printing two addresses.
std::string handlerName(ModuleHandler handler) {
  if (handler == nullptr) return "no handler";
  if (handler == &first) return "first";
  if (handler == &second) return "second";
  return "an unknown handler";
}

class ModuleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { clearModules(); }
  void TearDown() override { clearModules(); }
};

// Both parts are checked, since a module could itself be registered under the name "NULL"; the
// missing handler is what tells the sentinel apart.
void expectSentinel(const module& m) {
  EXPECT_EQ(m.name, "NULL");
  EXPECT_EQ(handlerName(m.handler), "no handler");
}

TEST_F(ModuleTableTest, EmptyTableYieldsTheSentinelForEveryName) {
  // `top` is the index of the last used slot, not a count, so an empty table has -1 and one module
  // gives 0.
  EXPECT_EQ(top, -1);
  for (const char* name : {"", "echo", "NULL", " "}) {
    SCOPED_TRACE(std::string("name '") + printable(name) + "'");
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
    SCOPED_TRACE("name '" + printable(c.name) + "'");
    const module found = getModule(c.name);
    if (c.expected == nullptr) {
      expectSentinel(found);
    } else {
      EXPECT_EQ(found.name, c.name);
      EXPECT_EQ(handlerName(found.handler), handlerName(c.expected));
    }
  }
}

TEST_F(ModuleTableTest, FirstOfSameNamedModulesWins) {
  // A repeated name is accepted and takes a slot of its own; the lookup then settles on the
  // earlier one.
  ASSERT_TRUE(addModule({"twin", &first}));
  ASSERT_TRUE(addModule({"twin", &second}));
  EXPECT_EQ(handlerName(getModule("twin").handler), "first");
}

TEST_F(ModuleTableTest, EmptyNameFindsOnlyAModuleRegisteredWithIt) {
  // The empty name is an ordinary key: it yields the sentinel in an empty table, but its module
  // once one is registered.
  ASSERT_TRUE(addModule({"", &first}));
  EXPECT_EQ(handlerName(getModule("").handler), "first");
}

TEST_F(ModuleTableTest, HoldsTwoHundredModulesAndRefusesTheNext) {
  // Fills slots 0 to 199 with "m0" to "m199", so the last index equals the number in the last
  // name.
  for (int i = 0; i < moduleCapacity; ++i) {
    ASSERT_TRUE(addModule({"m" + std::to_string(i), &first})) << "module " << i;
  }
  EXPECT_EQ(top, 199);
  EXPECT_EQ(modules[199].name, "m199");
  EXPECT_EQ(handlerName(getModule("m199").handler), "first");

  // The refused module has another name and another handler, so that overwriting slot 199 would
  // show in the checks below.
  EXPECT_FALSE(addModule({"extra", &second}));
  EXPECT_EQ(top, 199);
  EXPECT_EQ(modules[199].name, "m199");
  EXPECT_EQ(handlerName(modules[199].handler), "first");
  expectSentinel(getModule("extra"));
}

TEST_F(ModuleTableTest, ChangingTheReturnedModuleLeavesTheTableAsItWas) {
  ASSERT_TRUE(addModule({"echo", &first}));
  // Bound as a reference: had getModule handed out the table's slot, the changes below would
  // reach the table.
  auto&& found = getModule("echo");
  found.name = "changed";
  found.handler = &second;
  EXPECT_EQ(modules[0].name, "echo");
  EXPECT_EQ(handlerName(modules[0].handler), "first");
  EXPECT_EQ(handlerName(getModule("echo").handler), "first");
  expectSentinel(getModule("changed"));
}

TEST_F(ModuleTableTest, ClearingAFilledTableGivesBackTheStartUpState) {
  for (int i = 0; i < moduleCapacity; ++i) {
    // Handlers alternate so that each slot holds a non-null one before clearing, and neither is
    // taken for a default.
    ASSERT_TRUE(addModule({"m" + std::to_string(i), i % 2 == 0 ? &first : &second}));
  }
  clearModules();
  EXPECT_EQ(top, -1);
  // Reads every slot directly: a lookup that yields the sentinel would not prove that old names
  // and handlers are gone.
  for (int i = 0; i < moduleCapacity; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(modules[i].name, "");
    EXPECT_EQ(handlerName(modules[i].handler), "no handler");
  }
  expectSentinel(getModule("m0"));
  ASSERT_TRUE(addModule({"again", &second})) << "the table takes modules again from slot 0";
  EXPECT_EQ(modules[0].name, "again");
}

TEST_F(ModuleTableTest, TopOutsideTheTableIsNeverUsedToIndexPastIt) {
  ASSERT_TRUE(addModule({"echo", &first}));
  // The values are one past the last slot (200), far past it (1000), and below the empty table's
  // -1.
  for (const std::int32_t bad : {moduleCapacity, 1000, -2}) {
    SCOPED_TRACE("top " + std::to_string(bad));
    // Setting `top` by hand breaks the table's invariant on purpose; the fixture's clearing
    // afterwards restores it for the next test.
    top = bad;
    EXPECT_FALSE(addModule({"extra", &second}));
    EXPECT_EQ(top, bad);
  }
  top = 1000;
  // Even with `top` at 1000, a lookup finds slot 0, and a search for an absent name ends with the
  // sentinel. That "extra" is absent also confirms that the refused adds stored nothing.
  EXPECT_EQ(handlerName(getModule("echo").handler), "first");
  expectSentinel(getModule("extra"));
}

}  // namespace
