/*
 * Checks which events a data set fires and in what order, and what it looks like after a handler
 * throws. The fixture hooks the data set events so that each writes its name to one log and throws
 * when its name is in thrower; a linked data source adds its state changes to the same log. The
 * two table tests reload the items with Reset(), bring the set into position, then run one action
 * and compare. The remaining tests put in handlers of their own or look at the cursor, and at
 * empty and closed sets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/Errors.h"

using namespace data;
using data::test::Seqs;
using Log = std::vector<std::string>;

namespace {

// Its members have to be public: the tables' lambdas take an Events&, and the classes TEST_F
// derives could not reach protected members through a reference to the base.
class Events : public ::testing::Test {
public:
    void SetUp() override {
        test::DeclareItemFields(ds);
        // The lambda keeps the bare pointer to the name, which is fine for the string literals
        // passed below, as they live as long as the program.
        const auto hook = [this](TDataSet::TDataSetNotifyEvent& ev, const char* name) {
            ev = [this, name](TDataSet&) {
                // Logged before the throw, so a handler that fails still shows up in the log.
                log.emplace_back(name);
                if (thrower == name) throw std::runtime_error(name);
            };
        };
        hook(ds.BeforeInsert, "BeforeInsert");
        hook(ds.AfterInsert, "AfterInsert");
        hook(ds.OnNewRecord, "OnNewRecord");
        hook(ds.BeforePost, "BeforePost");
        hook(ds.AfterPost, "AfterPost");
        hook(ds.BeforeCancel, "BeforeCancel");
        hook(ds.AfterCancel, "AfterCancel");
        hook(ds.BeforeDelete, "BeforeDelete");
        hook(ds.AfterDelete, "AfterDelete");
        hook(ds.BeforeEdit, "BeforeEdit");
        hook(ds.AfterEdit, "AfterEdit");
        hook(ds.BeforeScroll, "BeforeScroll");
        hook(ds.AfterScroll, "AfterScroll");
        // The number is the TDataSetState value: 1 is browse, 2 edit and 3 insert in the lists
        // below.
        source.OnStateChange = [this](TDataSource& s) { log.push_back("state " + std::to_string(s.State())); };
        Reset();
    }
    // Also ends whatever the last case left open, such as an unposted insert. The thrower is
    // cleared first so that no hook can fail while the rows load, and the log last because loading
    // writes to it.
    void Reset() {
        thrower.clear();
        ds.SetData(test::ThreeItems());
        log.clear();
    }
    // Gives the current row a real change, so that it counts as modified when it is posted or
    // left.
    void Quantity(double q) { ds.FieldByName("QTENTRMERC").SetAsFloat(q); }

    TClientDataSet ds;
    TDataSource source{&ds};
    Log log;
    std::string thrower;
};

}  // namespace

// Before events come ahead of the state change and After events follow it. OnNewRecord runs with
// the state already at insert, so that it can fill in defaults. Deleting a row logs no state
// change, since the set stays in browse, while deleting a row still being inserted is only a
// cancel and fires no delete event.
TEST_F(Events, OperationsFireInClassicOrder) {
    struct Case {
        const char* name;
        std::function<void(Events&)> prepare;
        std::function<void(Events&)> act;
        Log expected;
    } cases[] = {
        {"insert",
         nullptr,
         [](Events& t) { t.ds.Insert(); },
         {"BeforeInsert", "BeforeScroll", "state 3", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"append",
         nullptr,
         [](Events& t) { t.ds.Append(); },
         {"BeforeInsert", "BeforeScroll", "state 3", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"post insert",
         [](Events& t) {
             t.ds.Append();
             t.Quantity(1);
         },
         [](Events& t) { t.ds.Post(); },
         {"BeforePost", "state 1", "AfterPost"}},
        {"edit", nullptr, [](Events& t) { t.ds.Edit(); }, {"BeforeEdit", "state 2", "AfterEdit"}},
        {"post edit",
         [](Events& t) {
             t.ds.Edit();
             t.Quantity(9);
         },
         [](Events& t) { t.ds.Post(); },
         {"BeforePost", "state 1", "AfterPost"}},
        {"cancel",
         [](Events& t) { t.ds.Edit(); },
         [](Events& t) { t.ds.Cancel(); },
         {"BeforeCancel", "state 1", "AfterCancel"}},
        {"delete",
         nullptr,
         [](Events& t) { t.ds.Delete(); },
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"delete while inserting cancels",
         [](Events& t) { t.ds.Append(); },
         [](Events& t) { t.ds.Delete(); },
         {"BeforeCancel", "state 1", "AfterCancel"}},
        {"insert posts a pending edit first",
         [](Events& t) {
             // A changed edit is posted, not dropped, so its whole post sequence comes before
             // BeforeInsert. The unchanged insert in the next case is cancelled instead.
             t.ds.Edit();
             t.Quantity(7);
         },
         [](Events& t) { t.ds.Append(); },
         {"BeforePost", "state 1", "AfterPost", "BeforeInsert", "BeforeScroll", "state 3", "OnNewRecord", "AfterInsert",
          "AfterScroll"}},
        {"scroll cancels an unchanged insert",
         [](Events& t) { t.ds.Append(); },
         [](Events& t) { t.ds.First(); },
         {"BeforeCancel", "state 1", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        {"next", nullptr, [](Events& t) { t.ds.Next(); }, {"BeforeScroll", "AfterScroll"}},
    };
    for (const Case& c : cases) {
        Reset();
        if (c.prepare) c.prepare(*this);
        // Drops what the preparation logged: the cancel case, for instance, has just written
        // BeforeEdit, state 2 and AfterEdit.
        log.clear();
        c.act(*this);
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST_F(Events, AThrowingBeforeEventLeavesStateAndRowsAsTheyWere) {
    struct Case {
        const char* thrower;
        std::function<void(Events&)> prepare;
        std::function<void(Events&)> act;
        // Expected state and record number after the exception has reached the caller. The
        // OnNewRecord case is the hard one: the set is already inserting when the handler fails,
        // so the new row has to be taken out again to get back to browse on row 1.
        TDataSetState state;
        int recNo;
    } cases[] = {
        {"BeforeInsert", nullptr, [](Events& t) { t.ds.Append(); }, dsBrowse, 1},
        {"BeforeScroll", nullptr, [](Events& t) { t.ds.Insert(); }, dsBrowse, 1},
        {"OnNewRecord", nullptr, [](Events& t) { t.ds.Append(); }, dsBrowse, 1},
        {"BeforePost",
         [](Events& t) {
             // The appended row stands at position 4, although RecordCount() still says 3 until it
             // is posted.
             t.ds.Append();
             t.Quantity(1);
         },
         [](Events& t) { t.ds.Post(); }, dsInsert, 4},
        {"BeforePost",
         [](Events& t) {
             t.ds.Edit();
             t.Quantity(8);
         },
         [](Events& t) { t.ds.Post(); }, dsEdit, 1},
        {"BeforePost",
         [](Events& t) {
             // Next() has to post the changed row before it moves. When BeforePost throws, the
             // move is given up too: the cursor stays on row 1 with the edit still open.
             t.ds.Edit();
             t.Quantity(8);
         },
         [](Events& t) { t.ds.Next(); }, dsEdit, 1},
        {"BeforeCancel", [](Events& t) { t.ds.Edit(); }, [](Events& t) { t.ds.Cancel(); }, dsEdit, 1},
        {"BeforeEdit", nullptr, [](Events& t) { t.ds.Edit(); }, dsBrowse, 1},
        {"BeforeDelete", nullptr, [](Events& t) { t.ds.Delete(); }, dsBrowse, 1},
        {"BeforeScroll", nullptr, [](Events& t) { t.ds.Delete(); }, dsBrowse, 1},
        {"BeforeScroll", nullptr, [](Events& t) { t.ds.Last(); }, dsBrowse, 1},
    };
    for (const Case& c : cases) {
        Reset();
        if (c.prepare) c.prepare(*this);
        const double quantity = ds.FieldByName("QTENTRMERC").AsFloat();
        const int changes = ds.ChangeCount();
        // Armed only after the preparation, and after quantity and change count were read, so both
        // hold the values from just before the failure.
        thrower = c.thrower;
        EXPECT_THROW(c.act(*this), std::runtime_error) << c.thrower;
        EXPECT_EQ(ds.State(), c.state) << c.thrower;
        EXPECT_EQ(ds.RecNo(), c.recNo) << c.thrower;
        EXPECT_EQ(ds.RecordCount(), 3) << c.thrower;
        EXPECT_EQ(ds.ChangeCount(), changes) << c.thrower;
        EXPECT_EQ(ds.FieldByName("QTENTRMERC").AsFloat(), quantity) << c.thrower;
        // Seqs() also lists the row being inserted, which RecordCount() leaves out: 4 against 3
        // while in dsInsert.
        EXPECT_EQ(Seqs(ds).size(), c.state == dsInsert ? 4u : 3u) << c.thrower;
    }
}

TEST_F(Events, RequiredFieldsAreCheckedAfterBeforePost) {
    // Reset() left the set open with three rows; it is closed and created anew, empty, with the
    // field now required.
    ds.Close();
    ds.FieldByName("CDMARCA").SetRequired(true);
    ds.CreateDataSet();
    ds.Append();
    log.clear();
    EXPECT_THROW(ds.Post(), EDatabaseError);
    // The check comes after BeforePost, which gives the handler a chance to fill the field. When
    // it fails there is no state change and no AfterPost, and the row stays open for correction.
    EXPECT_EQ(log, (Log{"BeforePost"}));
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.RecordCount(), 0);
}

TEST_F(Events, BeforeInsertMayMoveTheCursorToNumberTheNewRow) {
    // As the item entry does: read the last item's number, number the new one after it.
    int last = 0;
    // Runs before the place for the new row is taken, so moving the cursor here is allowed. The
    // last row's 0003 reads as 3, and OnNewRecord turns 3 + 1 into 0004.
    ds.BeforeInsert = [&](TDataSet& d) {
        d.Last();
        last = static_cast<int>(d.FieldByName("NRSEQITENTR").AsInteger());
    };
    ds.OnNewRecord = [&](TDataSet& d) {
        // An int of 32 bits takes at most 11 characters with its sign, plus the terminator.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", last + 1);
        d.FieldByName("NRSEQITENTR").SetAsString(buf);
    };
    ds.First();
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("NRSEQITENTR").AsString(), "0004");
    EXPECT_FALSE(ds.Modified());  // defaults are not a change by the user
    Quantity(1);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.FieldByName("NRSEQITENTR").AsString(), "0004");
}

TEST_F(Events, AfterInsertMayCancelTheNewRow) {
    ds.AfterInsert = [](TDataSet& d) {
        // A new row has no brand yet, so this cancels it while Append() is still running; Append()
        // must then return in browse state.
        if (d.FieldByName("CDMARCA").AsString().empty()) d.Cancel();
    };
    ds.Last();
    ds.Append();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(Seqs(ds), (std::vector<std::string>{"0001", "0002", "0003"}));
    // The cursor returns to the row it was on before the append, and the cancelled row leaves no
    // trace in the change log.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(Events, InsertPlacesTheRowBeforeTheCurrentOneAndAppendAtTheEnd) {
    ds.Next();
    ds.Insert();
    ds.FieldByName("NRSEQITENTR").SetAsString("X");
    EXPECT_EQ(Seqs(ds), (std::vector<std::string>{"0001", "X", "0002", "0003"}));
    // ViewIndex() counts from zero and RecNo() from one, so the same row is 1 here and 2 below.
    EXPECT_EQ(ds.ViewIndex(), 1);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 2);
    // Moving to the top first shows that Append() ignores the cursor: Y still goes to the end.
    ds.First();
    ds.Append();
    ds.FieldByName("NRSEQITENTR").SetAsString("Y");
    ds.Post();
    EXPECT_EQ(Seqs(ds), (std::vector<std::string>{"0001", "X", "0002", "0003", "Y"}));
    EXPECT_EQ(ds.RecNo(), 5);
}

TEST_F(Events, NavigationSetsBofAndEof) {
    std::vector<std::string> seen;
    for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(ds.FieldByName("NRSEQITENTR").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"0001", "0002", "0003"}));
    // The Next() that set Eof did not move past the data: the last row stays current.
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    // Stops at the first row instead of failing, and sets Bof because it could not go the whole
    // way.
    ds.MoveBy(-5);
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName("NRSEQITENTR").AsString(), "0003");
    ds.Delete();
    EXPECT_EQ(ds.RecNo(), 2);  // the last row went: the new last is current
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    // With no rows both ends are reached at once and there is no current record, hence number 0.
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

// There is no row to edit, so Edit() opens a new one instead of throwing.
TEST_F(Events, EditOnAnEmptySetInserts) {
    ds.EmptyDataSet();
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
}

TEST_F(Events, ClosedSetRefusesWork) {
    ds.Close();
    for (const auto& act : std::vector<std::function<void()>>{
             [&] { ds.First(); }, [&] { ds.Append(); }, [&] { ds.Edit(); }, [&] { ds.Delete(); },
             [&] { ds.Locate("CDMARCA", {Value("x")}); }, [&] { ds.Delta(); }}) {
        try {
            act();
            // Reached only if the call did not throw. It records the failure without ending the
            // test, so the remaining calls are still tried.
            ADD_FAILURE();
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "Não é possível executar esta operação em um conjunto de dados fechado.");
        }
    }
    // Reading a field is allowed while closed and gives an empty text; the refusal covers work on
    // rows.
    EXPECT_EQ(ds.FieldByName("CDMARCA").AsString(), "");
}
