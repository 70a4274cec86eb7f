// Which index of player_grade the batch queries name in their hint, against
// the server's own catalog.
#include <gtest/gtest.h>

#include <string>

#include "db/copy/copy_queries.h"
#include "platform/tool_connection.h"

namespace grade_migrate::testing {
namespace {

class BatchIndexesTest : public ToolConnectionTest {
 protected:
  void SetUp() override {
    ToolConnectionTest::SetUp();
    if (IsSkipped()) return;
    db().Query("create table pristine like player_grade");
  }

  // player_grade as the schema makes it, then changed by change.
  void Alter(const std::string& change) {
    db().Query("drop table player_grade; create table player_grade like pristine");
    if (!change.empty()) db().Query("alter table player_grade " + change);
  }

  // The index the agent's rows are read through; "" for none.
  std::string AgentIndex() {
    SetAgentIndexQuery(query_);
    query_.Open();
    std::string name = query_.IsEmpty() ? "" : query_.FieldByName("value").AsString();
    query_.Close();
    return name;
  }
};

// Only an index whose first two columns are plgr_agentid and idx, each whole,
// hands the rows over in idx order; the first of them by name is taken.
TEST_F(BatchIndexesTest, TheAgentsIndexIsOneOnTheAgentThenIdx) {
  struct Case {
    const char* name;
    const char* change;
    const char* index;
  } cases[] = {
      {"the schema's index", "", "player_grade_agent_idx"},
      {"a third column after the two",
       "drop index player_grade_agent_idx, add index by_agent (plgr_agentid, idx, plgr_gameid)",
       "by_agent"},
      {"two such indexes", "add index a_first (plgr_agentid, idx)", "a_first"},
      {"idx first", "drop index player_grade_agent_idx, add index by_idx (idx, plgr_agentid)", ""},
      {"the agent alone", "drop index player_grade_agent_idx, add index agent (plgr_agentid)", ""},
      {"a prefix of the agent",
       "drop index player_grade_agent_idx, add index agent_prefix (plgr_agentid(8), idx)", ""},
      {"each column in its place, in two indexes",
       "drop index player_grade_agent_idx, add index agent_game (plgr_agentid, plgr_gameid), "
       "add index game_idx (plgr_gameid, idx)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alter(c.change);
    EXPECT_EQ(AgentIndex(), c.index);
  }
}

}  // namespace
}  // namespace grade_migrate::testing
