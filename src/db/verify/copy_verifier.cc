#include "db/verify/copy_verifier.h"

#include <optional>
#include <set>
#include <utility>

#include "db/copy/match_ranks.h"
#include "db/verify/copy_comparison.h"
#include "db/verify/verify_batch_reader.h"
#include "platform/ado_query.h"
#include "platform/result_set.h"

namespace grade_migrate {
namespace {

// The agent's ct_grade_core rows whose out_id is no idx of the agent's rows,
// the first 20 of them by out_id, each with the number of them all.
constexpr const char* kOrphans =
    "select g.out_id, count(*) over () total from ct_grade_core g "
    "where g.agent_id = ? and not exists (select 1 from player_grade p "
    "where p.idx = g.out_id and p.plgr_agentid = ?) "
    "order by g.out_id limit 20";

// Used by the thread that runs it; the reader reads second halves on a
// thread of its own.
class CopyVerifier {
 public:
  CopyVerifier(TADOConnection& connection, TADOConnection& second, const std::string& agent,
               const FormatSettings& format)
      : agent_(agent), batches_(connection, second, agent), comparison_(format) {
    orphans_.SetConnection(&connection);
  }

  VerifyReport Run() {
    const VerifyBatchReader::HalfCheck check = [this](ResultSet& half) { CheckRows(half); };
    while (batches_.ReadBatch(last_idx_, check)) {
    }
    CountOrphans();
    return std::move(report_);
  }

 private:
  // Checks the source rows of half that were not checked before.
  void CheckRows(ResultSet& half) {
    const BatchRowColumns row(half);
    while (!half.Eof()) {
      const int32_t idx = row.idx.AsInteger();
      if (last_idx_ && idx <= *last_idx_) {
        SkipRowsOf(half, row, idx);  // handed over before
      } else {
        CheckSourceRow(half, row, idx);
      }
    }
  }

  void SkipRowsOf(ResultSet& half, const BatchRowColumns& row, int32_t idx) {
    while (!half.Eof() && row.idx.AsInteger() == idx) half.Next();
  }

  // Ranks the current source row, compares each of its copies, and moves
  // past them.
  void CheckSourceRow(ResultSet& half, const BatchRowColumns& row, int32_t idx) {
    // The run goes on only from the row ranked just before, by the copy's
    // rule.
    rank_ = RankAfter(row.same.AsInteger() == 1 ? std::optional<int32_t>(rank_) : std::nullopt);
    last_idx_ = idx;
    const ExpectedCopy expected = comparison_.Expect(row, idx, rank_);
    std::set<Difference> kinds;
    int copies = 0;
    for (; !half.Eof() && row.idx.AsInteger() == idx; half.Next()) {
      if (row.copy_of.IsNull()) continue;
      ++copies;
      comparison_.Compare(row, expected, kinds, report_.other_columns);
    }
    if (copies == 0) {
      ++report_.pending;
      return;
    }
    ++report_.checked;
    if (copies > 1) kinds.insert(Difference::kDuplicate);
    if (kinds.empty()) ++report_.matching;
    for (Difference kind : kinds) report_[kind].Add(idx);
  }

  void CountOrphans() {
    orphans_.SetSQL(kOrphans);
    orphans_.Parameters() = {agent_, agent_};
    orphans_.Open();
    DifferingRows& orphans = report_[Difference::kOrphan];
    if (!orphans_.IsEmpty()) orphans.count = orphans_.FieldByName("total").AsInteger();
    for (TField& out_id = orphans_.FieldByName("out_id"); !orphans_.Eof(); orphans_.Next()) {
      orphans.first.push_back(out_id.IsNull() ? std::nullopt
                                              : std::optional<int32_t>(out_id.AsInteger()));
    }
    orphans_.Close();
  }

  const std::string& agent_;
  VerifyBatchReader batches_;
  CopyComparison comparison_;
  TADOQuery orphans_;
  VerifyReport report_;
  // The idx and rank of the row ranked last, carried from half to half.
  std::optional<int32_t> last_idx_;
  int32_t rank_ = 0;
};

}  // namespace

VerifyReport VerifyCopies(TADOConnection& connection, TADOConnection& second,
                          const std::string& agent, const FormatSettings& format) {
  return CopyVerifier(connection, second, agent, format).Run();
}

}  // namespace grade_migrate
