/*
 * Checks how remember rules are stored, matched and deleted in the remember_service table. Store
 * passes a rule to the insert call, which may add a row or change an existing one, and Rules reads
 * the raw table back, so writes are judged without the lookup functions. The fixture empties the
 * table before each test, which makes the expected row counts and positions exact. Lookups return
 * 0 for a match and -100 for none, except that FindRememberService returns the number of matches.
 */
#include <string>

#include "platform/clock.h"
#include "settings_fixture.h"

namespace tbtest {
namespace {

class RememberRulesTest : public SettingsTest {
 protected:
  // The order of the fields matters: Rules fills them by position from table columns 1 to 7.
  struct Rule {
    std::string sn, serviceType, packageName, serviceId, screenId, strategy, createTime;
  };

  // The screen id is left empty throughout. The fixed default time lets a test see whether a later
  // store renewed it; passing "" asks for the current time instead.
  static int Store(const char* sn, const char* serviceType, const char* packageName, const char* serviceId,
                   const char* strategy, const char* createTime = "1700000000000") {
    return db().InsertRememberService(sn, serviceType, packageName, serviceId, "", strategy, createTime);
  }

  // Every rule in rsId order.
  static std::vector<Rule> Rules() {
    tb::store::ResultTable table;
    EXPECT_EQ(0, db().database().QueryTable("SELECT * FROM remember_service ORDER BY rsId;", {}, table));
    std::vector<Rule> rules;
    // Column 0 is skipped. Because the query is SELECT *, reordering the table's columns would put
    // values into the wrong fields without any error.
    for (int r = 0; r < table.rows(); ++r) {
      rules.push_back({table.cell(r, 1), table.cell(r, 2), table.cell(r, 3), table.cell(r, 4), table.cell(r, 5),
                       table.cell(r, 6), table.cell(r, 7)});
    }
    return rules;
  }
};

// The second strategy 3 store takes over the single row instead of adding one, although terminal,
// package and the spelling of the type (All, ALL) all differ.
TEST_F(RememberRulesTest, DesignatedTerminalRuleIsKeptUniqueAndMovesWithItsService) {
  ASSERT_EQ(0, Store("SN-A", "All", "pkg.a", "svc.a", "3"));
  ASSERT_EQ(0, Store("SN-B", "ALL", "pkg.b", "", "3", ""));
  auto rules = Rules();
  ASSERT_EQ(1u, rules.size());
  EXPECT_EQ("SN-B", rules[0].sn);
  EXPECT_EQ("ALL", rules[0].serviceType);
  EXPECT_EQ("pkg.b", rules[0].packageName);
  // Moved to another terminal: the old terminal's service id does not follow it.
  EXPECT_EQ("", rules[0].serviceId);
  // The second store gave an empty time and no test clock is set, so the exact value is unknown;
  // it can only be checked that the first rule's time is gone.
  EXPECT_NE("1700000000000", rules[0].createTime);
}

TEST_F(RememberRulesTest, RuleOfAServiceTypeIsUpdatedInPlace) {
  ASSERT_EQ(0, Store("SN-A", "Purchase", "pkg.a", "svc.a", "2"));
  ASSERT_EQ(0, Store("SN-A", "Refund", "pkg.a", "svc.r", "2"));
  // Same terminal, no package given: the stored package and service stay.
  ASSERT_EQ(0, Store("SN-A", "Purchase", "", "", "2", "1700000000001"));
  // Another terminal for the same type: one rule, naming the new terminal and its service.
  ASSERT_EQ(0, Store("SN-B", "Refund", "pkg.b", "svc.b", "2"));
  // Four stores leave two rows. Purchase still comes before Refund in rsId order, which shows that
  // the rows were updated and not deleted and inserted again.
  auto rules = Rules();
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ("SN-A", rules[0].sn);
  EXPECT_EQ("pkg.a", rules[0].packageName);
  EXPECT_EQ("svc.a", rules[0].serviceId);
  EXPECT_EQ("1700000000001", rules[0].createTime);
  EXPECT_EQ("SN-B", rules[1].sn);
  EXPECT_EQ("pkg.b", rules[1].packageName);
  EXPECT_EQ("svc.b", rules[1].serviceId);
}

TEST_F(RememberRulesTest, StoringTheSameRuleChangesNothingButAnEmptyTimeRenewsIt) {
  ASSERT_EQ(0, Store("SN-A", "Purchase", "pkg.a", "svc.a", "2"));
  ASSERT_EQ(0, Store("SN-A", "Purchase", "pkg.a", "svc.a", "2"));
  EXPECT_EQ("1700000000000", Rules()[0].createTime);
  // Pins the clock so that the renewed time is predictable down to the last digit. The fixture's
  // TearDown removes it again.
  tb::SetClockForTest([] { return int64_t{1800000000123}; });
  ASSERT_EQ(0, Store("SN-A", "Purchase", "pkg.a", "svc.a", "2", ""));
  EXPECT_EQ("1800000000123", Rules()[0].createTime);
}

// Both stores name the same type, so the strategy 3 row becomes a strategy 2 row; a second row
// would mean the type had two competing rules.
TEST_F(RememberRulesTest, StrategyTwoForTheDesignatedRulesTypeTurnsItIntoATypeRule) {
  ASSERT_EQ(0, Store("SN-A", "Purchase", "", "", "3"));
  ASSERT_EQ(0, Store("SN-A", "Purchase", "", "", "2"));
  auto rules = Rules();
  ASSERT_EQ(1u, rules.size());
  EXPECT_EQ("2", rules[0].strategy);
}

TEST_F(RememberRulesTest, ReadersSkipRulesWithoutATerminalWhereTheyScan) {
  ASSERT_EQ(0, Store("", "Purchase", "pkg.none", "", "2"));
  // Written by SQL because Store keeps one rule per type and strategy 2: it would change the
  // Purchase rule above instead of adding a second one.
  ASSERT_EQ(0, db().database().LockedWrite(
                   "INSERT INTO remember_service (sn, serviceType, packageName, serviceId, screenId, "
                   "rememberStrategy, createTime) VALUES ('SN-B', 'Purchase', 'pkg.b', 'svc.b', '', '2', '1');"));

  // The buffers start as "x" so that an empty result can be told from a buffer that was never
  // written.
  char sn[64] = "x", pkg[64] = "x", id[64] = "x", screen[8] = "x", strategy[8] = "x", time[32] = "x";
  // This reader does not skip: it returns the rule without a terminal, so sn is overwritten with
  // "".
  EXPECT_EQ(0, db().SelectRememberServiceFromServiceType("Purchase", {sn, 64}, {pkg, 64}, {id, 64}, {screen, 8},
                                                         {strategy, 8}, {time, 32}));
  EXPECT_STREQ("", sn);
  EXPECT_STREQ("pkg.none", pkg);

  EXPECT_EQ(0, db().GetRememberServiceInfoFromServiceType("Purchase", {sn, 64}, {pkg, 64}, {id, 64}, {strategy, 8}));
  EXPECT_STREQ("SN-B", sn);
  EXPECT_STREQ("svc.b", id);

  char findStrategy[8] = "";
  // The count of 2 includes the rule without a terminal, but the values returned come from the one
  // that names SN-B. The empty strategy filters nothing and is filled in with the strategy found.
  EXPECT_EQ(2, db().FindRememberService("Purchase", {findStrategy, 8}, {sn, 64}, {pkg, 64}, {id, 64}));
  EXPECT_STREQ("SN-B", sn);
  EXPECT_STREQ("2", findStrategy);
}

TEST_F(RememberRulesTest, FindMatchesTypeAndStrategyExactly) {
  ASSERT_EQ(0, Store("SN-D", "All", "", "", "3"));
  ASSERT_EQ(0, Store("SN-P", "Purchase", "pkg.p", "svc.p", "2"));
  struct Case {
    const char* serviceType;
    const char* strategy;
    int count;
    const char* sn;
  };
  // An empty key matches every rule, so two empty keys count 2 and return the values of SN-D.
  // Given keys must both match: Purchase with strategy 3 finds nothing, as the Purchase rule has
  // strategy 2, and "ALL" does not match the stored "All".
  const Case cases[] = {
      {"Purchase", "", 1, "SN-P"}, {"", "3", 1, "SN-D"},       {"All", "", 1, "SN-D"},
      {"ALL", "", -100, ""},       {"Purchase", "3", -100, ""}, {"", "", 2, "SN-D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serviceType) + "/" + c.strategy);
    // The strategy buffer is both filter and result, so each case needs its own writable copy;
    // reusing one would carry the last result into the next search.
    char strategy[8];
    std::snprintf(strategy, sizeof strategy, "%s", c.strategy);
    char sn[64] = "", pkg[64] = "", id[64] = "";
    EXPECT_EQ(c.count, db().FindRememberService(c.serviceType, {strategy, 8}, {sn, 64}, {pkg, 64}, {id, 64}));
    EXPECT_STREQ(c.sn, sn);
  }

  char type[64] = "", sn[64] = "", pkg[64] = "", id[64] = "";
  // No strategy is passed in: the call picks the strategy 3 rule and leaves the Purchase rule
  // aside.
  EXPECT_EQ(0, db().GetRememberServiceByStrategy({type, 64}, {sn, 64}, {pkg, 64}, {id, 64}));
  EXPECT_STREQ("All", type);
  EXPECT_STREQ("SN-D", sn);
}

TEST_F(RememberRulesTest, ReadersReportMissingRulesAndLeaveBuffersAlone) {
  char sn[64] = "untouched", type[64] = "untouched", pkg[64] = "untouched", id[64] = "untouched";
  // Left empty, unlike the other buffers, because FindRememberService reads it as a filter.
  char strategy[8] = "";
  EXPECT_EQ(-100, db().GetRememberServiceByStrategy({type, 64}, {sn, 64}, {pkg, 64}, {id, 64}));
  EXPECT_EQ(-100, db().GetRememberServiceInfoFromServiceType("Purchase", {sn, 64}, {pkg, 64}, {id, 64},
                                                             {strategy, 8}));
  EXPECT_EQ(-100, db().FindRememberService("", {strategy, 8}, {sn, 64}, {pkg, 64}, {id, 64}));
  EXPECT_STREQ("untouched", sn);
  EXPECT_STREQ("untouched", type);
}

TEST_F(RememberRulesTest, ExistenceAndDeleteByKeys) {
  // With all keys empty the call asks whether any rule exists: -100 here, 0 once rows are stored.
  ASSERT_EQ(-100, db().SelectRememberServiceUnique("", "", "", ""));
  ASSERT_EQ(0, Store("SN-A", "Purchase", "pkg.a", "svc.a", "2"));
  ASSERT_EQ(0, Store("SN-A", "Refund", "pkg.a", "svc.r", "2"));
  EXPECT_EQ(0, db().SelectRememberServiceUnique("", "", "", ""));
  EXPECT_EQ(0, db().SelectRememberServiceUnique("SN-A", "", "pkg.a", ""));
  // svc.r belongs to the Refund rule, so no single row satisfies both keys.
  EXPECT_EQ(-100, db().SelectRememberServiceUnique("SN-A", "Purchase", "", "svc.r"));

  // All keys empty, or a service type without rules: nothing goes.
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("", "", "", ""));
  // A terminal alone is not enough for this delete, even though both rules name SN-A.
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("SN-A", "", "", ""));
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("SN-A", "Display", "", ""));
  // The deletes return 0 whether or not a row went, so only the count shows the outcome.
  EXPECT_EQ(2, CountRows("remember_service"));
  // A key that does not match leaves the rule.
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("SN-A", "Purchase", "pkg.other", ""));
  EXPECT_EQ(2, CountRows("remember_service"));
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("SN-A", "Purchase", "pkg.a", ""));
  auto rules = Rules();
  ASSERT_EQ(1u, rules.size());
  EXPECT_EQ("Refund", rules[0].serviceType);
}

TEST_F(RememberRulesTest, DeletesBySerialNumberAndServiceTypeAndClear) {
  ASSERT_EQ(0, Store("SN-A", "Purchase", "", "", "2"));
  ASSERT_EQ(0, Store("SN-B", "Refund", "", "", "2"));
  ASSERT_EQ(0, Store("SN-A", "Display", "", "", "2"));
  EXPECT_EQ(0, db().DeleteRememberServiceBySN("SN-A"));
  EXPECT_EQ(1, CountRows("remember_service"));
  EXPECT_EQ(0, db().DeleteRememberServiceByServiceType("Refund"));
  EXPECT_EQ(0, CountRows("remember_service"));
  ASSERT_EQ(0, Store("SN-A", "Purchase", "", "", "2"));
  EXPECT_EQ(0, db().ClearRememberService());
  EXPECT_EQ(0, CountRows("remember_service"));
}

TEST_F(RememberRulesTest, ValuesWithQuotesAreStoredAndMatchedExactly) {
  const char* type = "Bob's '; DROP TABLE remember_service;--";
  ASSERT_EQ(0, Store("SN-'A", type, "", "", "2"));
  char sn[64] = "", pkg[64] = "", id[64] = "", strategy[8] = "";
  EXPECT_EQ(0, db().GetRememberServiceInfoFromServiceType(type, {sn, 64}, {pkg, 64}, {id, 64}, {strategy, 8}));
  EXPECT_STREQ("SN-'A", sn);
  EXPECT_EQ(0, db().DeleteRememberServiceUnique("SN-'A", type, "", ""));
  // Also shows that the table is still there: had the quoted text run as SQL, this query would
  // fail.
  EXPECT_EQ(0, CountRows("remember_service"));
}

}  // namespace
}  // namespace tbtest
