// "Consistir Entrega": the limit of each product and brand, the server's
// setting, the clerk's answer, and the statuses written through ordinary
// item posts, against the real server.
#include "CheckFixture.h"

#include "host/forms/ShowAvi.h"

#include <soci/soci.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace check_test {
namespace {

using Cli_ger11400::stEntrega;

// The exact wording of the dialog. Tests compare the whole list of messages with it, so a run that
// must not ask is compared with an empty list instead.
const std::string kDivergentText = "Existem produtos com quantidade divergente da AF.";

// Pads a number with leading zeros to the ten characters of a product code: P(31) gives
// "0000000031". A non-negative int has at most ten digits, so the unsigned subtraction cannot
// wrap.
std::string P(int n) {
    const std::string digits = std::to_string(n);
    return std::string(10 - digits.size(), '0') + digits;
}

// One divergent product and brand (120 against 100 + 10 %) and one within.
const std::vector<Line> kOneDivergent = {
    {P(31), "00001", {120}, 100, 10},
    {P(32), "00001", {100}, 100, 10},
};

class ConsistencyCheckTest : public CheckTest {
protected:
    // Statuses back to empty on the server, and the screen re-reads them.
    void ResetStatuses(const std::string& number) {
        // The update names no branch, so it resets the delivery of this number in whichever branch
        // holds one.
        std::string n = number;
        Db() << "UPDATE ITEMENTREGA SET IDSTATUSENTR = '' WHERE NRENTREGA = :n", soci::use(n);
        // The update went past the screen, whose rows still show the old statuses. Without this
        // re-read the next check would start from them.
        tk::Click(*S().sbtVerificar);
        ASSERT_EQ(Shown(), std::vector<std::string>(Shown().size(), ""));
        // Each case compares the complete message list, so dialogs of earlier cases must not
        // remain in it.
        messages.clear();
    }
};

// All the cases share one delivery and one run of the check. The total is taken per product and
// brand, so every case needs a pair of its own: repeating one would add its quantities to another
// case's total. P(31) appears twice only because its brand differs.
TEST_F(ConsistencyCheckTest, EachProductAndBrandIsJudgedByItsTotalAgainstTheScheduledQuantityPlusTolerance) {
    // `status` holds one entry for each delivered quantity of the line, in the same order, since
    // statuses are kept per item and not per pair.
    struct Case {
        const char* name;
        Line line;
        std::vector<std::string> status;
    };
    // The limit is the scheduled quantity plus the tolerance, the latter taken on the quantity at
    // three decimals. For 10.0004 and 10 % that is 10.0004 + 1.000 = 11.0004. The delivered
    // 11.00042 lies between this and 11.00044, so its "E" tells the two ways of calculating apart.
    const std::vector<Case> cases = {
        {"100 + 10 % = 110: delivering the limit is not divergent", {P(31), "00001", {110}, 100, 10}, {"A"}},
        {"110.001 is above the limit", {P(32), "00001", {110.001}, 100, 10}, {"E"}},
        {"a shortfall is never divergent", {P(33), "00001", {40}, 100, 10}, {"A"}},
        {"10 % of 10.0004 is taken on 10.000: limit 11.0004", {P(34), "00001", {11.0003}, 10.0004, 10}, {"A"}},
        {"11.0010 is above 11.0004", {P(35), "00001", {11.0010}, 10.0004, 10}, {"E"}},
        // Taken on the unrounded quantity the limit would be 11.00044.
        {"the tolerance is not taken on the unrounded quantity", {P(36), "00001", {11.00042}, 10.0004, 10}, {"E"}},
        {"a product absent from every AF has a limit of 0", {P(37), "00001", {1}, std::nullopt, 10}, {"E"}},
        {"no tolerance row: the scheduled quantity itself, reached", {P(38), "00001", {100}, 100, std::nullopt}, {"A"}},
        {"no tolerance row: the scheduled quantity itself, passed",
         {P(39), "00001", {100.001}, 100, std::nullopt},
         {"E"}},
        {"two items of one product and brand: 60 + 60 > 110", {P(41), "00001", {60, 60}, 100, 10}, {"E", "E"}},
        {"two items of one product and brand: 50 + 55 <= 110", {P(42), "00001", {50, 55}, 100, 10}, {"A", "A"}},
        {"the same product in another brand is judged on its own", {P(31), "00002", {50}, 10, 10}, {"E"}},
        // Each quantity is the decimal it was typed as: delivering the limit
        // as written is within it, though the double 1.1 lies above 1.1.
        {"1 + 10 % = 1.1: delivering 1.1 is not divergent", {P(43), "00001", {1.1}, 1, 10}, {"A"}},
        {"3 + 10 % = 3.3: delivering 3.3 is not divergent", {P(44), "00001", {3.3}, 3, 10}, {"A"}},
        {"1.101 is above 1.1", {P(45), "00001", {1.101}, 1, 10}, {"E"}},
    };
    std::vector<Line> lines;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        lines.push_back(c.line);
        // Items are written in line order, so appending the statuses in the same order keeps both
        // lists parallel. A line with {60, 60} adds two entries, and later cases shift by one.
        expected.insert(expected.end(), c.status.begin(), c.status.end());
    }
    Seed("0000000900", lines);
    Launch();
    Open("900");
    RunCheck("Confirmar");

    // Eight pairs are above their limit, yet the clerk is asked once for the whole delivery.
    EXPECT_EQ(messages, std::vector<std::string>{kDivergentText});
    const std::vector<std::string> stored = Stored("0000000900");
    // Must stop the test on a mismatch, because the loop below indexes `stored` by the expected
    // number of items.
    ASSERT_EQ(stored.size(), expected.size());
    std::size_t item = 0;
    for (const Case& c : cases)
        for (const std::string& status : c.status) {
            // `item` runs over the whole delivery and not within a case, so the number in the
            // message is the item's position in the delivery.
            EXPECT_EQ(stored[item], status) << c.name << " (item " << item + 1 << ")";
            ++item;
        }
    // Once the run is over the grid agrees with the server and nothing is left pending. The check
    // walks through the items to write them, so position, controls and state must be put back
    // afterwards.
    EXPECT_EQ(Shown(), stored);
    EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
    EXPECT_EQ(S().cdsItEntregaMerc.RecNo(), 1);  // back on the first item
    EXPECT_FALSE(S().cdsItEntregaMerc.ControlsDisabled());
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsBrowse);
}

// The setting changes between runs while the screen stays open, so a value remembered from the
// launch or from an earlier run would fail a case. When nobody is asked, the divergent item is
// marked "A" like the rest.
TEST_F(ConsistencyCheckTest, OnlySettingsCAndBPutDivergencesBeforeTheClerk) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"C", "C", true},
        {"B", "B", true},
        {"another value", "X", false},
        {"an empty value", "", false},
        {"no setting row", std::nullopt, false},
    };
    Seed("0000000900", kOneDivergent);
    Launch();
    Open("900");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before every run: the last three cases all expect {"A", "A"}, and statuses left
        // by the case before would satisfy them without anything being written.
        ResetStatuses("0000000900");
        Setting(c.setting);
        RunCheck(c.asks ? std::optional<std::string>("Confirmar") : std::nullopt);
        // An answer still queued would mean that the expected dialog never came up.
        EXPECT_EQ(platform->Pending(), 0u);
        EXPECT_EQ(messages, c.asks ? std::vector<std::string>{kDivergentText} : std::vector<std::string>{});
        EXPECT_EQ(Stored("0000000900"),
                  c.asks ? (std::vector<std::string>{"E", "A"}) : (std::vector<std::string>{"A", "A"}));
    }
}

TEST_F(ConsistencyCheckTest, TheClerksAnswerConfirmsIgnoresOrCancels) {
    Seed("0000000900", kOneDivergent);
    Launch();
    Open("900");

    std::vector<std::string> captions;
    // The click below returns only after the modal dialog has closed, so the dialog is inspected
    // and answered from a callback queued beforehand. The callback fills `captions` by reference.
    platform->Queue([&] {
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        captions = dialog.ButtonCaptions();
        EXPECT_EQ(dialog.DlgType(), tk::mtConfirmation);
        tk::PressButton(dialog, "Cancelar");
    });
    // Empties the call log, so that the comparison below sees only what this click sends.
    Calls();
    tk::Click(*S().sbtConsisteEntr);
    EXPECT_EQ(captions, (std::vector<std::string>{"Confirmar", "Ignorar", "Cancelar"}));
    // The calls in order: setting, totals, then tolerance and AF quantity per
    // product and brand; a cancelled run writes nothing.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetConsiteErros", "GetTotItEntrega", "GetTolerancia", "GetTotalAF",
                                                 "GetTolerancia", "GetTotalAF"}));
    EXPECT_EQ(Stored("0000000900"), (std::vector<std::string>{"", ""}));

    // `answer` is a function and not a button caption because the last case closes the form
    // without pressing a button.
    struct Case {
        const char* name;
        std::function<void()> answer;
        std::vector<std::string> status;
    };
    const std::vector<Case> cases = {
        {"Confirmar marks the divergent pair",
         [] { tk::PressButton(tk::RequireMessageDlg(), "Confirmar"); },
         {"E", "A"}},
        {"Ignorar marks everything within", [] { tk::PressButton(tk::RequireMessageDlg(), "Ignorar"); }, {"A", "A"}},
        {"Cancelar changes nothing", [] { tk::PressButton(tk::RequireMessageDlg(), "Cancelar"); }, {"", ""}},
        {"closing the dialog cancels", [] { tk::CloseForm(tk::RequireMessageDlg()); }, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStatuses("0000000900");
        platform->Queue(c.answer);
        tk::Click(*S().sbtConsisteEntr);
        EXPECT_EQ(platform->Pending(), 0u);
        EXPECT_EQ(Stored("0000000900"), c.status);
        EXPECT_EQ(Shown(), c.status);
    }
}

// Compares the full call sequence. All limits are worked out before the first item is written, and
// each of the two items then goes through its own three calls instead of one joint update at the
// end.
TEST_F(ConsistencyCheckTest, EveryStatusIsAnOrdinaryItemPostSentAtOnce) {
    Seed("0000000900", kOneDivergent);
    Launch();
    Open("900");
    Calls();
    RunCheck("Confirmar");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetConsiteErros", "GetTotItEntrega", "GetTolerancia", "GetTotalAF",
                                                 "GetTolerancia", "GetTotalAF",
                                                 // item 1: header look-up, the item, the AF relation
                                                 "GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega",
                                                 // item 2
                                                 "GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"}));
    // The posts write to the delivery that is open; no new number is drawn for them.
    EXPECT_EQ(stEntrega, "0000000900");
}

// A delivery related to no AF (every pair divergent, each post also writing
// the AF relation) as the benchmark's: once every status is answered nothing
// is left pending, so neither leaving the grid nor closing asks the clerk.
TEST_F(ConsistencyCheckTest, AfterAWritingRunNothingIsPendingAndLeavingAsksNothing) {
    constexpr int kPairs = 25;
    std::vector<Line> lines;
    for (int i = 0; i < kPairs; ++i) lines.push_back({P(31 + i), "00001", {1.5}, std::nullopt, std::nullopt});
    Seed("0000000900", lines);
    Db() << "DELETE FROM RELACENTRAF WHERE NRENTREGA = '0000000900'";
    Launch();

    struct Case {
        const char* answer;
        std::string status;
    };
    for (const Case& c : {Case{"Confirmar", "E"}, Case{"Ignorar", "A"}}) {
        SCOPED_TRACE(c.answer);
        Open("900");
        messages.clear();
        Calls();
        RunCheck(c.answer);
        EXPECT_EQ(messages, std::vector<std::string>{kDivergentText});
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetItEntregaMerc"), kPairs);
        EXPECT_EQ(Stored("0000000900"), std::vector<std::string>(kPairs, c.status));
        EXPECT_EQ(Shown(), Stored("0000000900"));
        EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
        EXPECT_FALSE(S().lblPendente->Visible());

        tk::Focus(*S().medEntrega);  // back to the header: no question
        EXPECT_EQ(messages, std::vector<std::string>{kDivergentText});
        EXPECT_EQ(S().ActiveControl(), S().medEntrega);
        EXPECT_EQ(platform->Pending(), 0u);
    }

    Open("900");
    RunCheck("Confirmar");
    messages.clear();
    tk::Click(*S().sbtFechar);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_FALSE(Cli_ger11400::boStCriado);
}

TEST_F(ConsistencyCheckTest, ABrandNoLongerRegisteredStopsTheWritingAtItsItem) {
    Db() << "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00099', 'MARCA EXTINTA')";
    Seed("0000000900", {
                           {P(31), "00001", {100}, 100, 10},
                           {P(32), "00099", {5}, std::nullopt, 10},
                           {P(33), "00001", {100}, 100, 10},
                       });
    Launch();
    Open("900");
    Db() << "DELETE FROM MARCA WHERE CDMARCA = '00099'";

    Answer("Confirmar");
    // The brand check's message, which the run's wait animation and busy
    // cursor do not cover.
    bool animationAtMessage = true;
    tk::TCursor cursorAtMessage = tk::crHourGlass;
    platform->Queue([&] {
        animationAtMessage = Showavi::IsShown();
        cursorAtMessage = tk::Screen().Cursor();
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        messages.push_back(dialog.Message());
        tk::PressButton(dialog, "OK");
    });
    tk::Click(*S().sbtConsisteEntr);

    EXPECT_EQ(messages, (std::vector<std::string>{kDivergentText, "Marca não cadastrada."}));
    EXPECT_FALSE(animationAtMessage);
    EXPECT_EQ(cursorAtMessage, tk::crDefault);
    EXPECT_FALSE(Showavi::IsShown());
    EXPECT_EQ(Showavi::Depth(), 0);
    // The item before keeps its new status, sent; the failing one stays in
    // edit state with its status not saved; the one after is untouched.
    EXPECT_EQ(Stored("0000000900"), (std::vector<std::string>{"A", "", ""}));
    data::TClientDataSet& items = S().cdsItEntregaMerc;
    EXPECT_EQ(items.State(), data::dsEdit);
    EXPECT_EQ(items.FieldByName("CDPRODUTO").AsString(), P(32));
    EXPECT_EQ(items.FieldByName("IDSTATUSENTR").AsString(), "E");
    EXPECT_FALSE(items.ControlsDisabled());
}

// Here the "C" arrives after the delivery was opened, so the screen still holds an empty status
// and tries to write. An item already loaded as "C" is left alone, as the locked-item test shows.
// Setting "X" keeps the divergence dialog out, which leaves the refusal as the only message.
TEST_F(ConsistencyCheckTest, AFailedStatusWriteLeavesTheEnablingOfTheItemsRealState) {
    Setting("X");
    Seed("0000000900", {{P(31), "00001", {100}, 100, 10}, {P(32), "00001", {100}, 100, 10}});
    Launch();
    Open("900");
    // The first item is locked outside the receipt meanwhile: the server
    // refuses its status and the writing stops there.
    Db() << "UPDATE ITEMENTREGA SET IDSTATUSENTR = 'C' WHERE NRENTREGA = '0000000900' AND NRSEQITENTR = '0001'";
    Answer();
    RunCheck();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("situação \"C\""), std::string::npos) << messages[0];

    Cli_ger11400::TfrmEntEstRecMerc& s = S();
    // The enabling expected below is that of browsing a set with items, so both conditions are
    // established first.
    ASSERT_EQ(s.cdsItEntregaMerc.State(), data::dsBrowse);
    ASSERT_FALSE(s.cdsItEntregaMerc.IsEmpty());
    for (tk::TControl* on :
         std::initializer_list<tk::TControl*>{s.sbtIncluir, s.sbtAlterar, s.sbtExcluir, s.sbtProcurar, s.sbtVerificar,
                                              s.sbtConsisteEntr, s.sbtImprimir, s.dbnPadrao})
        EXPECT_TRUE(on->Enabled()) << on->Name();
    EXPECT_FALSE(s.sbtCancelar->Enabled());
    EXPECT_FALSE(s.sbtConfirmar->Enabled());
    EXPECT_TRUE(s.mnuVerificar->Enabled());
    EXPECT_FALSE(s.mnuConfirmar->Enabled());
}

TEST_F(ConsistencyCheckTest, ANewDeliveryIsCheckedUnderItsDrawnNumber) {
    // Two products of AF 101 as scheduled for its date.
    soci::rowset<soci::row> rows =
        (Db().prepare << "SELECT CDPRODUTO, CDMARCA, QTPROGENTAF FROM ITEMAUTF WHERE CDFILLANC = '0001' "
                         "AND NRAUTOFORN = '0000000101' AND DTPROGENTAF = '2026-02-14T00:00:00' ORDER BY NRSEQITAF");
    std::vector<std::tuple<std::string, std::string, double>> scheduled;
    for (const soci::row& r : rows)
        scheduled.emplace_back(r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2));
    // Two different products are needed. Were they the same with one brand, their quantities would
    // be added up and both items would get the same verdict.
    ASSERT_GE(scheduled.size(), 2u);
    const auto& [over, overBrand, overQty] = scheduled[0];
    const auto& [within, withinBrand, withinQty] = scheduled[1];
    ASSERT_NE(over, within);

    Launch();
    ConfirmImport({receipt_test::kAf101});
    BarCode(TreeCode(over));
    ToGrid();
    // More than twice the scheduled quantity even after truncation: 10 gives 21, and 10.4 gives 21
    // from 21.8. A tolerance of 10 % is far exceeded.
    TypeCell("QTENTRMERC", std::to_string(static_cast<int>(overQty * 2 + 1)));
    TypeCell("CDMARCA", overBrand);
    Save();
    // Truncation can only lower the quantity, so this item stays within what was scheduled.
    AddItem(TreeCode(within), std::to_string(static_cast<int>(withinQty)), withinBrand);
    ASSERT_EQ(S().medEntrega->Text(), stEntrega);  // shown once its header was stored
    ASSERT_EQ(StoredItems(stEntrega, "0001"), 2);

    // Importing and saving have shown messages of their own, which would spoil the comparison
    // below.
    messages.clear();
    RunCheck("Confirmar");
    EXPECT_EQ(messages, std::vector<std::string>{kDivergentText});
    EXPECT_EQ(Stored(stEntrega, "0001"), (std::vector<std::string>{"E", "A"}));
    EXPECT_EQ(stEntrega, "0000000006");
}

// Status "C" is given outside the receipt and locks the item: the server
// never changes it, so the check leaves it and marks the others.
TEST_F(ConsistencyCheckTest, ALockedItemKeepsItsStatusAndTheOthersAreMarked) {
    // With this setting the check never asks, so no answer is queued for the click below.
    Setting("X");
    Launch();
    OpenDelivery("1");
    const std::vector<std::string> before = Stored("0000000001", "0001");
    ASSERT_GE(before.size(), 2u);
    // The test rests on the demo delivery having its locked item last, with at least one other
    // before it.
    ASSERT_EQ(before.back(), "C");

    tk::Click(*S().sbtConsisteEntr);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // The others are expected as "A" whatever they held before, because without a question nothing
    // is marked "E".
    std::vector<std::string> expected(before.size(), "A");
    expected.back() = "C";
    EXPECT_EQ(Stored("0000000001", "0001"), expected);
    EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsBrowse);
}

}  // namespace
}  // namespace check_test

namespace check_test {
namespace {

// Products of the company database made for a run: "C000000001" on, tree
// code "CHK1" on.
std::vector<Line> CompanyProducts(soci::session& db, int count) {
    std::vector<Line> lines;
    for (int i = 1; i <= count; ++i) {
        const std::string digits = std::to_string(i);
        std::string product = "C" + std::string(9 - digits.size(), '0') + digits;
        std::string tree = "CHK" + digits;
        std::string name = "Produto " + digits;
        db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES (:p, :t, :n, 'UN')",
            soci::use(product), soci::use(tree), soci::use(name);
        // The first product twice: a tree code the run meets again.
        lines.push_back({product, "00001", i == 1 ? std::vector<double>{1, 2} : std::vector<double>{1}, std::nullopt,
                         std::nullopt});
    }
    return lines;
}

// A run looks each product and brand up once, the products a hundred tree
// codes at a time: every item still takes them as the company database holds
// them when the run starts, each item sends the same calls, and the grid,
// quiet during the run, is repainted and its actions enabled at the end.
TEST_F(ConsistencyCheckTest, ARunTakesProductsAndBrandsAsTheCompanyDatabaseHoldsThemWhenItStarts) {
    constexpr int kProducts = 105;
    Seed("0000000900", CompanyProducts(Db(), kProducts));
    Launch();
    Open("900");
    Db() << "UPDATE PRODUTO SET NMPRODUTO = 'Novo ' || CDARVPROD, SGUNIDADE = 'CX' WHERE CDPRODUTO LIKE 'C%'";
    Db() << "UPDATE MARCA SET NMMARCA = 'MARCA RENOMEADA' WHERE CDMARCA = '00001'";
    const int repaints = platform->RepaintCount(*S().dbgPadrao);
    const auto animations = [&] {
        const auto& log = platform->FormLog();
        return std::count(log.begin(), log.end(), "show frmShowAvi");
    };
    const auto shownBefore = animations();
    const std::size_t cursorsBefore = platform->CursorHistory().size();
    Calls();
    messages.clear();

    RunCheck("Confirmar");

    EXPECT_EQ(messages, std::vector<std::string>{kDivergentText});
    const std::vector<std::string> calls = Calls();
    for (const char* method : {"GetEntregMerc_Before", "SetItEntregaMerc", "GetRelacEntrega"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), method), kProducts + 1) << method;
    EXPECT_EQ(Stored("0000000900"), std::vector<std::string>(kProducts + 1, "E"));
    EXPECT_EQ(Shown(), Stored("0000000900"));
    data::TClientDataSet& items = S().cdsItEntregaMerc;
    for (int row = 0; row < items.ViewCount(); ++row)
        items.WithViewRow(row, [&] {
            SCOPED_TRACE(row);
            EXPECT_EQ(items.FieldByName("NMPRODUTO").AsString(), "Novo " + items.FieldByName("CDARVPROD").AsString());
            EXPECT_EQ(items.FieldByName("SGUNIDADE").AsString(), "CX");
            EXPECT_EQ(items.FieldByName("NMMARCA").AsString(), "MARCA RENOMEADA");
        });

    EXPECT_EQ(items.State(), data::dsBrowse);
    EXPECT_EQ(items.RecNo(), 1);
    EXPECT_FALSE(items.ControlsDisabled());
    EXPECT_FALSE(S().dbgPadrao->Updating());
    const int runRepaints = platform->RepaintCount(*S().dbgPadrao) - repaints;
    EXPECT_GE(runRepaints, 1);
    EXPECT_LT(runRepaints, 5) << "a repaint per item";
    // One wait animation for the pairs' calls and one for the writing, and
    // the busy cursor held through each, not shown again for every call.
    EXPECT_EQ(animations() - shownBefore, 2);
    EXPECT_LT(platform->CursorHistory().size() - cursorsBefore, 10u);
    EXPECT_FALSE(Showavi::IsShown());
    for (tk::TControl* on : std::initializer_list<tk::TControl*>{S().sbtIncluir, S().sbtAlterar, S().sbtConsisteEntr})
        EXPECT_TRUE(on->Enabled()) << on->Name();
}

// What a run found is not kept for the next one, and a code the run's
// look-up did not find goes to the item's own check, which stops the writing
// at its item with the same message as ever; the screen is back in either case.
TEST_F(ConsistencyCheckTest, EachRunLooksUpAgainAndAMissingProductOrBrandStopsItAtItsItem) {
    Setting("X");
    Db() << "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00099', 'MARCA EXTINTA')";
    std::vector<Line> lines = CompanyProducts(Db(), 3);
    lines[1].brand = "00099";
    Seed("0000000900", lines);
    Launch();
    Open("900");
    RunCheck();
    ASSERT_EQ(messages, std::vector<std::string>{});
    ASSERT_EQ(Stored("0000000900"), std::vector<std::string>(4, "A"));

    struct Case {
        const char* name;
        const char* change;  // in the company database before the run
        const char* message;
        const char* treeCode;  // of the item the writing stops at
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"a brand gone since the last run",
         "DELETE FROM MARCA WHERE CDMARCA = '00099'",
         "Marca não cadastrada.",
         "CHK2",
         {"A", "A", "E", "E"}},
        {"a product whose tree code changed",
         "UPDATE PRODUTO SET CDARVPROD = 'OUTRO1' WHERE CDPRODUTO = 'C000000001'",
         "Produto não cadastrado.",
         "CHK1",
         {"E", "E", "E", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Db() << "UPDATE ITEMENTREGA SET IDSTATUSENTR = 'E' WHERE NRENTREGA = '0000000900'";
        tk::Click(*S().sbtVerificar);
        Db() << c.change;
        messages.clear();
        Answer();  // the failing item's message
        RunCheck();
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Stored("0000000900"), c.stored);
        data::TClientDataSet& items = S().cdsItEntregaMerc;
        EXPECT_EQ(items.State(), data::dsEdit);
        EXPECT_EQ(items.FieldByName("CDARVPROD").AsString(), c.treeCode);
        EXPECT_FALSE(items.ControlsDisabled());
        EXPECT_FALSE(S().dbgPadrao->Updating());
        EXPECT_TRUE(S().sbtCancelar->Enabled());
        EXPECT_FALSE(S().sbtConsisteEntr->Enabled());
        ASSERT_TRUE(Act([&] { items.Cancel(); }));
    }
}

}  // namespace
}  // namespace check_test
