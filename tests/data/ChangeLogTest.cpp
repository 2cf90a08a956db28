#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/Errors.h"
#include "data/Packet.h"

using namespace data;
using nlohmann::json;

namespace {

class ChangeLog : public ::testing::Test {
public:
    void SetUp() override { Reset(); }
    void Reset() {
        ds.Close();
        ds.ClearFields();
        test::DeclareItemFields(ds);
        ds.SetData(test::ItemPacket({{"0001", "0001", 2.0, "A", nullptr}, {"0001", "0002", 3.0, "B", nullptr}}));
    }
    void Go(const char* seq) { ASSERT_TRUE(ds.Locate("NRSEQITENTR", {Value(seq)})) << seq; }
    void Modify(const char* seq, double qty) {
        Go(seq);
        ds.Edit();
        ds.FieldByName("QTENTRMERC").SetAsFloat(qty);
        ds.Post();
    }
    void Add(const char* seq, double qty) {
        ds.Append();
        ds.FieldByName("CDFILIAL").SetAsString("0001");
        ds.FieldByName("NRSEQITENTR").SetAsString(seq);
        ds.FieldByName("QTENTRMERC").SetAsFloat(qty);
        ds.Post();
    }
    void Remove(const char* seq) {
        Go(seq);
        ds.Delete();
    }
    // "op seq old-qty>new-qty" per change, from the change set.
    std::vector<std::string> Summary() {
        const ChangeSet c = DecodeChangeSet(ds.Delta());
        std::vector<std::string> out;
        const auto qty = [](const Row& r) { return r[2].IsNull() ? std::string("-") : FloatToPlain(r[2].Float()); };
        for (const Change& ch : c.changes) {
            const Row& any = ch.op == ChangeOp::Insert ? ch.newValues : ch.oldValues;
            std::string s = std::string(ChangeOpName(ch.op)) + " " + any[1].Str() + " ";
            s += ch.op == ChangeOp::Insert ? "" : qty(ch.oldValues);
            s += ">";
            s += ch.op == ChangeOp::Delete ? "" : qty(ch.newValues);
            out.push_back(s);
        }
        return out;
    }
    // The pending rows' new values, read from the log, are those of the change set.
    void ExpectNewValuesAsInDelta(const std::string& what) {
        std::vector<Row> sent, pending;
        for (const Change& ch : DecodeChangeSet(ds.Delta()).changes)
            if (ch.op != ChangeOp::Delete) sent.push_back(ch.newValues);
        for (const std::vector<Value>* row : ds.PendingNewValues()) pending.push_back(*row);
        EXPECT_EQ(pending, sent) << what;
    }
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        const json delta = ds.Delta();
        for (const auto& c : delta["changes"]) out.push_back(c["id"]);
        return out;
    }

    TClientDataSet ds;
};

}  // namespace

TEST_F(ChangeLog, SequencesFoldIntoOneChangePerRow) {
    struct Case {
        const char* name;
        std::function<void(ChangeLog&)> steps;
        std::vector<std::string> expected;
    } cases[] = {
        {"insert", [](ChangeLog& t) { t.Add("0003", 1); }, {"insert 0003 >1"}},
        {"insert then modify is one insert",
         [](ChangeLog& t) {
             t.Add("0003", 1);
             t.Modify("0003", 4);
         },
         {"insert 0003 >4"}},
        {"insert then delete leaves nothing",
         [](ChangeLog& t) {
             t.Add("0003", 1);
             t.Remove("0003");
         },
         {}},
        {"modify keeps the original values",
         [](ChangeLog& t) {
             t.Modify("0001", 5);
             t.Modify("0001", 6);
         },
         {"modify 0001 2>6"}},
        {"modify then delete deletes the original",
         [](ChangeLog& t) {
             t.Modify("0002", 9);
             t.Remove("0002");
         },
         {"delete 0002 3>"}},
        {"order of first logging",
         [](ChangeLog& t) {
             t.Modify("0002", 7);
             t.Add("0003", 1);
             t.Remove("0001");
             t.Modify("0002", 8);
         },
         {"modify 0002 3>8", "insert 0003 >1", "delete 0001 2>"}},
        {"an insert changed later keeps its place",
         [](ChangeLog& t) {
             t.Add("0003", 1);
             t.Modify("0001", 5);
             t.Modify("0003", 2);
         },
         {"insert 0003 >2", "modify 0001 2>5"}},
        {"cancelled edits log nothing",
         [](ChangeLog& t) {
             t.Go("0001");
             t.ds.Edit();
             t.ds.FieldByName("QTENTRMERC").SetAsFloat(99);
             t.ds.Cancel();
             t.ds.Append();
             t.ds.Cancel();
         },
         {}},
    };
    for (const Case& c : cases) {
        Reset();
        c.steps(*this);
        EXPECT_EQ(Summary(), c.expected) << c.name;
        EXPECT_EQ(ds.ChangeCount(), static_cast<int>(c.expected.size())) << c.name;
        ExpectNewValuesAsInDelta(c.name);
    }
}

TEST_F(ChangeLog, ARefusedSendKeepsEveryChangeForTheNextDelta) {
    Add("0003", 1);
    // Taking a delta does not empty the log; only a merge confirms the changes.
    const json first = ds.Delta();
    const std::vector<std::string> firstIds = Ids();
    // The server refused: nothing is merged, and the clerk goes on working.
    Modify("0002", 8);
    const json second = ds.Delta();
    ASSERT_EQ(second["changes"].size(), 2u);
    // Compares the whole JSON change, so operation and values must be as stable as the id.
    EXPECT_EQ(second["changes"][0], first["changes"][0]);  // the same change, the same id
    EXPECT_EQ(Summary(), (std::vector<std::string>{"insert 0003 >1", "modify 0002 3>8"}));
    // This time the server took it.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(ds.Delta()["changes"].empty());
    // Merging clears the log but keeps the edited rows: two loaded plus one inserted.
    EXPECT_EQ(ds.RecordCount(), 3);
    // Merged values are the new originals.
    Modify("0002", 10);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"modify 0002 8>10"}));
}

TEST_F(ChangeLog, ChangesSentWithoutAnAnswerStayAsSentAndCorrectionsGoOnTop) {
    struct Case {
        const char* name;
        std::function<void(ChangeLog&)> before;  // the changes sent, answer lost
        std::function<void(ChangeLog&)> after;   // the clerk's correction
        std::vector<std::string> expected;
    } cases[] = {
        {"an insert corrected",
         [](ChangeLog& t) { t.Add("0003", 1); },
         [](ChangeLog& t) { t.Modify("0003", 4); },
         {"insert 0003 >1", "modify 0003 1>4"}},
        {"an insert deleted",
         [](ChangeLog& t) { t.Add("0003", 1); },
         [](ChangeLog& t) { t.Remove("0003"); },
         {"insert 0003 >1", "delete 0003 1>"}},
        {"a modify corrected twice",
         [](ChangeLog& t) { t.Modify("0001", 5); },
         [](ChangeLog& t) {
             t.Modify("0001", 6);
             t.Modify("0001", 7);
         },
         {"modify 0001 2>5", "modify 0001 5>7"}},
        {"a modify deleted",
         [](ChangeLog& t) { t.Modify("0002", 9); },
         [](ChangeLog& t) { t.Remove("0002"); },
         {"modify 0002 3>9", "delete 0002 9>"}},
    };
    for (const Case& c : cases) {
        Reset();
        c.before(*this);
        ExpectNewValuesAsInDelta(std::string(c.name) + ", before it was sent");
        const std::vector<std::string> sent = Ids();
        ds.FreezeChanges();
        c.after(*this);
        EXPECT_EQ(Summary(), c.expected) << c.name;
        ExpectNewValuesAsInDelta(c.name);
        EXPECT_EQ(Ids()[0], sent[0]) << c.name << ": the sent change keeps its id";
        // Undoing everything still gives the rows as loaded.
        ds.CancelUpdates();
        EXPECT_EQ(ds.ChangeCount(), 0) << c.name;
        EXPECT_EQ(ds.RecordCount(), 2) << c.name;
        Go("0001");
        EXPECT_EQ(ds.FieldByName("QTENTRMERC").AsFloat(), 2.0) << c.name;
    }
}

TEST_F(ChangeLog, ARefusedConflictDropsOnlyItsRowsChangesAndTakesTheServersRow) {
    Add("0003", 1);
    Modify("0001", 5);
    Modify("0002", 8);
    // Changes are listed in logging order, so index 1 is the edit of row 0001.
    const std::string conflict = Ids()[1];
    Go("0001");
    std::vector<Value> server;
    // The replacement row needs one value per field in field order; it copies the current row and
    // then changes only the quantity.
    for (const TField* f : ds.Fields()) server.push_back(f->GetValue());
    server[static_cast<std::size_t>(ds.FieldByName("QTENTRMERC").Index())] = Value(40.0);
    EXPECT_TRUE(ds.ResolveChange(conflict, server));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"insert 0003 >1", "modify 0002 3>8"}));
    Go("0001");
    EXPECT_EQ(ds.FieldByName("QTENTRMERC").AsFloat(), 40.0);
    // Gone on the server: the row leaves the set.
    EXPECT_TRUE(ds.ResolveChange(Ids()[1], std::nullopt));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"insert 0003 >1"}));
    EXPECT_FALSE(ds.Locate("NRSEQITENTR", {Value("0002")}));
    // An unknown id is reported by the result and not by an exception.
    EXPECT_FALSE(ds.ResolveChange("no-such-id", std::nullopt));
}

TEST_F(ChangeLog, IdsAreUniqueAndChangeOnlyWithTheChange) {
    Add("0003", 1);
    Modify("0001", 5);
    const std::vector<std::string> before = Ids();
    EXPECT_EQ(Ids(), before);  // taking a delta changes nothing
    Modify("0001", 6);         // new content of the second change
    const std::vector<std::string> after = Ids();
    EXPECT_EQ(after[0], before[0]);
    // Same row, same place in the log, but different content, so a new id: an id stands for one
    // exact content.
    EXPECT_NE(after[1], before[1]);
    TClientDataSet other;
    test::DeclareItemFields(other);
    other.CreateDataSet();
    other.Append();
    other.Post();
    std::set<std::string> all(after.begin(), after.end());
    all.insert(before[1]);
    all.insert(other.Delta()["changes"][0]["id"].get<std::string>());
    // Four distinct ids: the insert, the edit before and after its second version, and the change
    // of an unrelated record set.
    EXPECT_EQ(all.size(), 4u);
}

// The id of the one change of a fresh set with one appended row.
std::string FreshChangeId() {
    TClientDataSet set;
    test::DeclareItemFields(set);
    set.CreateDataSet();
    set.Append();
    set.Post();
    return set.Delta()["changes"][0]["id"].get<std::string>();
}

std::string Prefix(const std::string& id) { return id.substr(0, id.find('-')); }

TEST(ChangeIds, SetsOfOneThreadOrOfAForkedChildHaveTheirOwnPrefixes) {
    std::set<std::string> prefixes;
    for (int i = 0; i < 100; ++i) prefixes.insert(Prefix(FreshChangeId()));
    EXPECT_EQ(prefixes.size(), 100u);
    // A child forked from a process that already made sets draws its own.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string prefix = Prefix(FreshChangeId());
        const bool written = write(fds[1], prefix.data(), prefix.size()) == static_cast<ssize_t>(prefix.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const std::string parent = Prefix(FreshChangeId());
    char buf[64] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(n, static_cast<ssize_t>(parent.size()));
    EXPECT_NE(std::string(buf, static_cast<std::size_t>(n)), parent);
}

// Sets made together, each loaded before its first change, still draw
// prefixes of their own, and every change of one set carries its set's prefix.
TEST(ChangeIds, ASetLoadedBeforeItsFirstChangeKeepsOnePrefixForAllItsChanges) {
    std::vector<std::unique_ptr<TClientDataSet>> sets;
    for (int i = 0; i < 20; ++i) {
        auto& set = *sets.emplace_back(std::make_unique<TClientDataSet>());
        test::DeclareItemFields(set);
        set.SetData(test::ItemPacket({{"0001", "0001", 2.0, "A", nullptr}}));
        set.SetData(test::ItemPacket({{"0001", "0001", 2.0, "A", nullptr}, {"0001", "0002", 3.0, "B", nullptr}}));
    }
    std::set<std::string> prefixes;
    for (auto& set : sets) {
        set->First();
        set->Edit();
        set->FieldByName("QTENTRMERC").SetAsFloat(7);
        set->Post();
        set->Append();
        set->FieldByName("NRSEQITENTR").SetAsString("0003");
        set->Post();
        set->First();
        set->Delete();  // the modify becomes a delete under an id of its own
        const json changes = set->Delta()["changes"];
        ASSERT_EQ(changes.size(), 2u);
        const std::string prefix = Prefix(changes[0]["id"].get<std::string>());
        EXPECT_EQ(Prefix(changes[1]["id"].get<std::string>()), prefix);
        EXPECT_EQ(prefix.size(), 16u);
        prefixes.insert(prefix);
    }
    EXPECT_EQ(prefixes.size(), sets.size());
}

TEST_F(ChangeLog, CancelUpdatesRestoresTheRowsAsLoaded) {
    const json loaded = ds.Data();
    Modify("0001", 5);
    Add("0003", 1);
    Remove("0001");
    Modify("0002", 9);
    Go("0002");
    // Left unposted on purpose: cancelling must also abandon an edit in progress, hence the
    // dsBrowse check.
    ds.Edit();
    ds.FieldByName("CDMARCA").SetAsString("Z");
    ds.CancelUpdates();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.Data(), loaded);
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST_F(ChangeLog, LoadingEmptyingAndClosingDropTheLog) {
    // Three ways to drop the log. The first reloads the set's own edited rows, which then count as
    // loaded data.
    for (const auto& drop :
         std::vector<std::function<void()>>{[&] { ds.SetData(ds.Data()); }, [&] { ds.EmptyDataSet(); },
                                            [&] {
                                                ds.Close();
                                                ds.Open();
                                            }}) {
        Reset();
        Add("0003", 1);
        Modify("0001", 4);
        Remove("0002");
        // Confirms that there is something to drop, one change each for three different rows;
        // otherwise the checks below would prove nothing.
        ASSERT_EQ(ds.ChangeCount(), 3);
        drop();
        EXPECT_EQ(ds.ChangeCount(), 0);
        EXPECT_TRUE(ds.Delta()["changes"].empty());
    }
}

// A reload takes the place of every row before, whether it brings fewer
// rows than there were or more: the rows read, found and logged are the new ones.
TEST_F(ChangeLog, AReloadOfFewerOrMoreRowsHoldsOnlyItsOwnRows) {
    for (const int n : {1, 2, 5, 0, 3}) {
        SCOPED_TRACE(n);
        ds.First();
        if (!ds.Eof()) {
            ds.Edit();
            ds.FieldByName("QTENTRMERC").SetAsFloat(4);
            ds.Post();
        }
        Add("0009", 1);
        std::vector<json> rows;
        std::vector<std::string> seqs;
        for (int i = 1; i <= n; ++i) {
            seqs.push_back("000" + std::to_string(i));
            rows.push_back({"0002", seqs.back(), 10.0 + i, nullptr, nullptr});
        }
        ds.SetDataText(test::ItemPacket(rows).dump());
        EXPECT_EQ(ds.ChangeCount(), 0);
        EXPECT_EQ(test::Seqs(ds), seqs);
        EXPECT_EQ(ds.RecNo(), n > 0 ? 1 : 0);
        EXPECT_FALSE(ds.Locate("NRSEQITENTR", {Value("0009")}));
        if (n == 0) continue;
        Modify(seqs.back().c_str(), 7);
        EXPECT_EQ(ds.FieldByName("CDFILIAL").AsString(), "0002");
        EXPECT_EQ(Summary(), std::vector<std::string>{"modify " + seqs.back() + " " + std::to_string(10 + n) + ">7"});
        ds.CancelUpdates();
        Go(seqs.back().c_str());
        EXPECT_EQ(ds.FieldByName("QTENTRMERC").AsFloat(), 10.0 + n);
    }
}

TEST_F(ChangeLog, DeltaCarriesWholeRowsInFieldOrder) {
    Go("0001");
    ds.Edit();
    ds.FieldByName("DTLANCMOVI").SetAsDateTime(DateTime::FromParts(2026, 12, 18, 9, 30, 0, 250));
    ds.Post();
    const json delta = ds.Delta();
    EXPECT_EQ(delta["fields"], test::ItemPacket({})["fields"]);
    const json& change = delta["changes"][0];
    EXPECT_EQ(change["op"], "modify");
    // Unedited columns travel too, on both sides, so a change can be read without the loaded rows.
    EXPECT_EQ(change["old"], json::parse(R"(["0001","0001",2.0,"A",null])"));
    EXPECT_EQ(change["new"], json::parse(R"(["0001","0001",2.0,"A","2026-12-18T09:30:00.250"])"));
    EXPECT_FALSE(change.contains("oldValues"));
}

TEST_F(ChangeLog, ASetThatLogsNoChangesKeepsWhatWasPendingWhenTurnedOff) {
    ASSERT_TRUE(ds.LogChanges());
    ds.SetLogChanges(false);
    // Nothing pending: posts and deletes are not logged, the rows change.
    Add("0003", 4.0);
    Modify("0001", 5.0);
    Remove("0002");
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(Summary().empty());
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.CancelUpdates();  // nothing to undo
    EXPECT_EQ(ds.RecordCount(), 2);

    // Changes pending when it is turned off go on following their rows.
    Reset();
    ds.SetLogChanges(true);
    Modify("0001", 6.0);
    Add("0003", 1.0);
    ds.SetLogChanges(false);
    Modify("0001", 7.0);
    Remove("0003");
    Modify("0002", 8.0);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"modify 0001 2>7", "modify 0002 3>8"}));
    ds.CancelUpdates();
    EXPECT_EQ(ds.RecordCount(), 2);
    Go("0001");
    EXPECT_EQ(ds.FieldByName("QTENTRMERC").AsFloat(), 2.0);
    // Once nothing is pending, the set logs nothing again.
    Modify("0002", 9.0);
    EXPECT_EQ(ds.ChangeCount(), 0);
}
