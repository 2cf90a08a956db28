// The confirm action: its checks, the supplier blocking checks, the close
// request and what CriaImporta answers, and the receipt screen's AF list, AF
// product list and brand list filled from the ticked AFs.
#include "ImportFixture.h"

#include "data/controls/GridInput.h"

#include <algorithm>

#include <functional>

namespace import_test {
namespace {

// ClickTitle on this column ticks the whole list at once, ClickCell on it ticks a single row; both
// address it by this index.
constexpr int kCheckColumn = 0;

// Gives an empty text when no control is active, so a lost focus shows up as a plain mismatch
// instead of a null access.
std::string Focused(const TfrmImporta& d) { return d.ActiveControl() ? d.ActiveControl()->Name() : ""; }

// Every row of a record set as "A/B/C" texts of the given fields (dates as ISO).
std::vector<std::string> Rows(data::TDataSet& set, const std::vector<std::string>& fields) {
    std::vector<std::string> rows;
    // Walks the rows in view order, which is the order the tests compare. A set without rows gives
    // an empty vector.
    for (int i = 0; i < set.ViewCount(); ++i)
        set.WithViewRow(i, [&] {
            std::string row;
            for (const std::string& name : fields) {
                const data::TField& f = set[name];
                // The separator waits until the row has text, so none is put in front: branch 0002
                // and product 0000000004 become "0002/0000000004".
                if (!row.empty()) row += "/";
                // Dates go through ToIso so that the expected texts do not depend on how a field
                // displays its date.
                row += f.DataType() == data::ftDateTime ? f.AsDateTime().ToIso() : f.AsString();
            }
            rows.push_back(row);
        });
    return rows;
}

// The calls' arguments as JSON texts, sorted.
std::vector<std::string> SortedArgs(const std::vector<RecordedCall>& calls) {
    std::vector<std::string> args;
    for (const RecordedCall& c : calls) args.push_back(nlohmann::json(c.args).dump());
    std::sort(args.begin(), args.end());
    return args;
}

// The products and brands an import of the fixture's three schedules of AF
// 901 leaves, in list order. One row per AF schedule and product: product 1
// twice in the first AF gives one row, product 1 in two AFs two rows. The
// generic brands, then the AF items' brands once each ("mx" is "MX").
void ExpectTheFixturesProductsAndBrands(Cli_ger11400::TfrmEntEstRecMerc& r) {
    EXPECT_EQ(Rows(r.cdsAutoForne, {"CDFILDEST", "CDFILLANC", "NRAUTOFORN", "CDPRODUTO", "DTPROGENTRE"}),
              (std::vector<std::string>{"0001/0001/0000000901/0000000001/2026-03-10T00:00:00",
                                        "0001/0001/0000000901/0000000002/2026-03-10T00:00:00",
                                        "0001/0002/0000000901/0000000001/2026-03-10T00:00:00",
                                        "0001/0002/0000000901/0000000004/2026-03-10T00:00:00",
                                        "0001/0001/0000000901/0000000003/2026-03-12T00:00:00"}));
    EXPECT_EQ(Rows(r.cdsMarca, {"CDMARCA"}),
              (std::vector<std::string>{"00000", "00100", "MX", "00001", "00002", "00003"}));
}

// TickFixture has to be public: the case tables call it through an ImportConfirmTest reference,
// and a test class derived from this one could not reach a protected member that way.
class ImportConfirmTest : public ImportTest {
public:
    // The fixture's three schedules of AF 901, all ticked.
    void TickFixture() {
        // This supplier and period leave AF 901 of branch 0001 on the 10th and on the 12th, and AF
        // 901 of branch 0002 on the 10th.
        Type(&TfrmImporta::medFornecedor, "19999999000152");
        Type(&TfrmImporta::depDtInicial, "10/03/2026");
        Type(&TfrmImporta::depDtFinal, "12/03/2026");
        EnterList();
        // Must come after EnterList, because the title click ticks the rows that are loaded at
        // that moment.
        Step([](TfrmImporta& d) { data::ClickTitle(*d.dbgAutoForne, kCheckColumn); });
    }
};

// The same empty form gives different answers by branch: 0002 demands a supplier first, while 0001
// gets as far as asking for an AF.
TEST_F(ImportConfirmTest, ConfirmNeedsAValidSupplierALoadedListAndATick) {
    struct Case {
        const char* name;
        const char* branch;
        std::function<void(ImportConfirmTest&)> before;
        const char* message;
        const char* focus;
        // Whether cdsAutoForne is still open after the refusal. Only the case that had loaded the
        // list keeps it, and there the focus goes to the grid instead of the supplier.
        bool listOpen;
    };
    const Case cases[] = {
        {"list not loaded", "0001", [](ImportConfirmTest&) {}, "AF deve ser informada.", "medFornecedor", false},
        {"nothing ticked", "0001", [](ImportConfirmTest& t) { t.EnterList(); }, "AF deve ser informada.",
         "dbgAutoForne", true},
        {"supplier compulsory", "0002", [](ImportConfirmTest&) {}, "Fornecedor deve  ser informado.", "medFornecedor",
         false},
        {"supplier not registered", "0001", [](ImportConfirmTest& t) { t.Type(&TfrmImporta::medFornecedor, "ABC"); },
         "Fornecedor não cadastrado.", "medFornecedor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenReceipt(c.branch);
        // The calls from here to Cancel build a script; the dialog only opens in Run. Answer has
        // to follow Confirm directly, since a Step throws while a message box is the active modal.
        c.before(*this);
        Confirm();
        Answer();
        Step([&](TfrmImporta& d) {
            EXPECT_EQ(Focused(d), c.focus);
            EXPECT_EQ(d.cdsAutoForne.Active(), c.listOpen);
        });
        // A refused confirm leaves the dialog open, so the script has to leave it by itself before
        // Run can return false.
        Cancel();
        EXPECT_FALSE(Run());
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        // No brand request and an empty AF list show that the refusal came before the import
        // touched the receipt.
        EXPECT_TRUE(relay().calls("GetMarca").empty());
        EXPECT_EQ(Receipt().cdsAutFEntr.RecordCount(), 0);
        CloseAll();
    }
}

TEST_F(ImportConfirmTest, CriaImportaAnswersTrueOnlyAfterAConfirmPastItsChecks) {
    // The order of these cases counts. The last one follows a confirmed import and proves that its
    // true answer is not carried over into a dialog that is merely closed.
    struct Case {
        const char* name;
        std::function<void(ImportConfirmTest&)> script;
        bool answer;
    };
    const Case cases[] = {
        {"cancel", [](ImportConfirmTest& t) { t.Cancel(); }, false},
        {"abandoned confirm, then the close box",
         [](ImportConfirmTest& t) {
             // The list is loaded but nothing is ticked, so this confirm ends in a message and
             // must not count as an answer.
             t.EnterList();
             t.Confirm();
             t.Answer();
             t.Step([](TfrmImporta& d) { tk::CloseForm(d); });
         },
         false},
        {"abandoned confirm, then cancel",
         [](ImportConfirmTest& t) {
             t.Confirm();
             t.Answer();
             t.Cancel();
         },
         false},
        {"confirm",
         [](ImportConfirmTest& t) {
             t.TickFixture();
             t.Confirm();
         },
         true},
        {"the close box after an earlier confirm",
         [](ImportConfirmTest& t) { t.Step([](TfrmImporta& d) { tk::CloseForm(d); }); }, false},
    };
    // Opened once for the whole table, so boConfirma keeps its value from one case to the next.
    // Opening a receipt per case would hide a stale flag.
    OpenReceipt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script(*this);
        EXPECT_EQ(Run(), c.answer);
        // The return value and the unit's flag have to agree, whichever of the two a caller reads.
        EXPECT_EQ(Cli_ger11401::boConfirma, c.answer);
    }
}

TEST_F(ImportConfirmTest, SupplierOfTheTickedAfsMayBeRefusedAsInactiveOrUnqualified) {
    struct Case {
        const char* name;
        const char* blocking;  // IDBLOQFORIRR
        const char* branch;
        const char* inscription;       // typed into the filter ("": none, every supplier listed)
        const char* supplier;          // whose first AF is ticked
        const char* message;           // nullptr: imported
        nlohmann::json qualification;  // the arguments of GetQualifForn; null: not asked
    };
    const char* kUnqualified = "Fornecedor não qualificado ou com qualificação vencida.";
    const char* kInactive = "Fornecedor informado encontra-se inativo.";
    // GetQualifForn is expected only with blocking "S" and an active supplier. An inactive
    // supplier is refused before the question is put, and "N" skips both checks, so 1004 and 1006
    // are then imported.
    const Case cases[] = {
        {"qualified", "S", "0001", "19999999000152", "1001", nullptr, {"0001", "1001", "2026-02-03T00:00:00"}},
        {"never qualified", "S", "0001", "51851851399", "1004", kUnqualified, {"0001", "1004", "2026-02-02T00:00:00"}},
        {"inactive", "S", "0003", "58271604000152", "1006", kInactive, nullptr},
        {"inactive, not blocked", "N", "0003", "58271604000152", "1006", nullptr, nullptr},
        {"never qualified, not blocked", "N", "0001", "51851851399", "1004", nullptr, nullptr},
        // Without a supplier in the filter the checks are still made for the
        // supplier of the ticked AFs, not for an empty code or for the list's
        // first row.
        {"never qualified, unfiltered", "S", "0001", "", "1004", kUnqualified, {"0001", "1004", "2026-02-02T00:00:00"}},
        {"inactive, unfiltered", "S", "0003", "", "1006", kInactive, nullptr},
        {"qualified, unfiltered", "S", "0001", "", "1007", nullptr, {"0001", "1007", "2026-02-09T00:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the receipt opens, so the screens find the case's value whenever they read
        // it. The old value returns when the iteration ends.
        BlockingParameter blocking(c.blocking);
        OpenReceipt(c.branch);
        if (*c.inscription) Type(&TfrmImporta::medFornecedor, c.inscription);
        EnterList();
        Step([&](TfrmImporta& d) {
            const int row = RowOfSupplier(d, c.supplier);
            // RowOfSupplier gives -1 for a supplier that is not listed. The assertion leaves only
            // this lambda, which is enough to keep -1 away from ClickCell; the steps queued behind
            // it still run.
            ASSERT_GE(row, 0);
            if (!*c.inscription) {
                // On row 0 a check made for the first row's supplier would give the same result as
                // one made for the ticked supplier, and the case would prove nothing.
                EXPECT_GT(row, 0) << "the list's first row is another supplier's";
            }
            data::ClickCell(*d.dbgAutoForne, row, kCheckColumn);
        });
        Confirm();
        // After a supplier refusal the list is closed and the focus is back on the supplier,
        // unlike the refusal for a missing tick, which keeps the list open.
        if (c.message) {
            Answer();
            Step([](TfrmImporta& d) {
                EXPECT_EQ(Focused(d), "medFornecedor");
                EXPECT_FALSE(d.cdsAutoForne.Active());
            });
            Cancel();
        }
        EXPECT_EQ(Run(), c.message == nullptr);
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        const auto asked = relay().calls("GetQualifForn");
        // A case initialised with nullptr holds a JSON null and means "no call at all"; the three
        // texts in braces form an array that is compared with the recorded arguments.
        if (c.qualification.is_null()) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(nlohmann::json(asked[0].args), c.qualification);
        }
        // One AF was ticked, so an import adds exactly one row and a refusal adds none.
        EXPECT_EQ(Receipt().cdsAutFEntr.RecordCount(), c.message ? 0 : 1);
        CloseAll();
    }
}

TEST_F(ImportConfirmTest, ImportFillsTheAfListProductsAndBrandsWithoutDuplicates) {
    OpenReceipt();
    TickFixture();
    Step([](TfrmImporta& d) {
        // The AF list takes the stored supplier text, not the one shown.
        d.cdsAutoForne.First();
        d.cdsAutoForne.Edit();
        d.cdsAutoForne["FORNECEDOR"].SetAsString("texto gravado");
        d.cdsAutoForne.Post();
    });
    Confirm();
    EXPECT_TRUE(Run());
    EXPECT_TRUE(messages.empty());

    Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
    const std::string aurora = "19.999.999/0001-52 - Distribuidora Aurora Ltda";
    EXPECT_EQ(Rows(r.cdsAutFEntr, {"FORNECEDOR", "NRAUTOFORN", "DTPROGENTAF", "CDFILLANC", "CDFILDEST"}),
              (std::vector<std::string>{"texto gravado/0000000901/2026-03-10T00:00:00/0001/0001",
                                        aurora + "/0000000901/2026-03-10T00:00:00/0002/0001",
                                        aurora + "/0000000901/2026-03-12T00:00:00/0001/0001"}));
    ExpectTheFixturesProductsAndBrands(r);

    // One call per ticked AF; they travel on several connections at once,
    // so they may arrive in any order.
    EXPECT_EQ(SortedArgs(relay().calls("GetItemAutF")),
              (std::vector<std::string>{R"(["0001","0001","0000000901","2026-03-10T00:00:00"])",
                                        R"(["0001","0001","0000000901","2026-03-12T00:00:00"])",
                                        R"(["0002","0001","0000000901","2026-03-10T00:00:00"])"}));
}

TEST_F(ImportConfirmTest, ImportLeavesTheListsWhereTheirLookUpsLeftThemAndLogsNoChanges) {
    // The last item imported (AF 901 of 0001 on the 12th, product 3 in brand
    // "00001") is a new product and a brand already in the list. Each case
    // imports once more on top of the import before.
    struct Case {
        const char* name;
        std::function<void(Cli_ger11400::TfrmEntEstRecMerc&)> before;
    } cases[] = {
        {"first import", [](Cli_ger11400::TfrmEntEstRecMerc&) {}},
        {"again, the lists holding the import before", [](Cli_ger11400::TfrmEntEstRecMerc&) {}},
        {"again, after a look-up of the product list by product",
         [](Cli_ger11400::TfrmEntEstRecMerc& r) {
             ASSERT_TRUE(r.cdsAutoForne.Locate("CDPRODUTO", {data::Value("0000000002")}, data::loCaseInsensitive));
         }},
    };
    OpenReceipt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(Receipt());
        TickFixture();
        Confirm();
        ASSERT_TRUE(Run());
        Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
        EXPECT_EQ(r.cdsAutoForne.RecordCount(), 5);
        EXPECT_EQ(r.cdsAutoForne.RecNo(), 5);
        EXPECT_EQ(r.cdsAutoForne["CDPRODUTO"].AsString(), "0000000003");
        EXPECT_EQ(r.cdsMarca.RecordCount(), 6);
        EXPECT_EQ(r.cdsMarca["CDMARCA"].AsString(), "00001");
        EXPECT_EQ(r.cdsMarca.RecNo(), 4);
        for (const data::TClientDataSet* set : {&r.cdsAutoForne, &r.cdsMarca, &r.cdsAutFEntr})
            EXPECT_EQ(set->ChangeCount(), 0) << set->Name();
        // The lists' own look-ups find what the import appended.
        ASSERT_TRUE(
            r.cdsAutoForne.Locate("CDFILDEST;CDFILLANC;NRAUTOFORN;DTPROGENTRE;CDPRODUTO",
                                  {data::Value("0001"), data::Value("0002"), data::Value("0000000901"),
                                   data::Value(data::DateTime::FromParts(2026, 3, 10)), data::Value("0000000004")},
                                  data::loCaseInsensitive));
        EXPECT_EQ(r.cdsAutoForne.RecNo(), 4);
        ASSERT_TRUE(r.cdsMarca.Locate("CDMARCA", {data::Value("MX")}, data::loCaseInsensitive));
        EXPECT_EQ(r.cdsMarca.RecNo(), 3);
    }
}

TEST_F(ImportConfirmTest, OnlyTickedAfsAreImportedAndEachImportReplacesTheSets) {
    OpenReceipt();
    TickFixture();
    Confirm();
    ASSERT_TRUE(Run());

    // The second import opens a new dialog, so its filter is entered again.
    Type(&TfrmImporta::medFornecedor, "19999999000152");
    Type(&TfrmImporta::depDtInicial, "10/03/2026");
    Type(&TfrmImporta::depDtFinal, "12/03/2026");
    EnterList();
    // Rows count from 0, so this ticks the second one, AF 901 of branch 0002. Its products are 1
    // and 4, and its brands "mx" and 00000 add nothing to the generic ones.
    Step([](TfrmImporta& d) { data::ClickCell(*d.dbgAutoForne, 1, kCheckColumn); });
    Confirm();
    ASSERT_TRUE(Run());

    Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
    EXPECT_EQ(Rows(r.cdsAutFEntr, {"NRAUTOFORN", "CDFILLANC"}), (std::vector<std::string>{"0000000901/0002"}));
    EXPECT_EQ(Rows(r.cdsAutoForne, {"CDFILLANC", "CDPRODUTO"}),
              (std::vector<std::string>{"0002/0000000001", "0002/0000000004"}));
    EXPECT_EQ(Rows(r.cdsMarca, {"CDMARCA"}), (std::vector<std::string>{"00000", "00100", "MX"}));
}

TEST_F(ImportConfirmTest, FailureAfterTheCloseRequestKeepsWhatWasWrittenAndAnswersTrue) {
    OpenReceipt();
    // Cuts the connection as soon as the first AF row is posted. The brands have been fetched by
    // then, so the next request, for that AF's items, is the one that fails.
    Receipt().cdsAutFEntr.AfterPost = [this](data::TDataSet&) { relay().stop(); };
    TickFixture();
    Confirm();
    Answer();  // the failed GetItemAutF
    // The answer was settled with the close request, so the later failure does not turn it into
    // false.
    EXPECT_TRUE(Run());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Não foi possível conectar ao servidor de aplicação"), std::string::npos) << messages[0];
    Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
    // One AF row without products and the generic brands are what had been written before the cut;
    // nothing is rolled back.
    EXPECT_EQ(r.cdsAutFEntr.RecordCount(), 1);
    EXPECT_EQ(r.cdsAutoForne.RecordCount(), 0);
    EXPECT_EQ(Rows(r.cdsMarca, {"CDMARCA"}), (std::vector<std::string>{"00000", "00100", "MX"}));
}

TEST_F(ImportConfirmTest, AfItemsAskedAheadAreImportedInListOrderWhateverOrderTheyArrive) {
    // The first AF's items are answered only after the other two AFs'.
    OpenReceipt();
    relay().hold("GetItemAutF", {"0001", "0001", "0000000901", "2026-03-10T00:00:00"}, 2);
    TickFixture();
    Confirm();
    ASSERT_TRUE(Run());
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(relay().stalled()) << "the later AFs were not asked for ahead";

    Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
    EXPECT_EQ(Rows(r.cdsAutFEntr, {"NRAUTOFORN", "DTPROGENTAF", "CDFILLANC"}),
              (std::vector<std::string>{"0000000901/2026-03-10T00:00:00/0001", "0000000901/2026-03-10T00:00:00/0002",
                                        "0000000901/2026-03-12T00:00:00/0001"}));
    ExpectTheFixturesProductsAndBrands(r);
    EXPECT_EQ(relay().calls("GetItemAutF").size(), 3u);
}

TEST_F(ImportConfirmTest, AfRefusedInTheMiddleStopsTheImportThereThoughLaterOnesWereAskedAhead) {
    // The second AF is refused once the third was asked for: the import ends
    // at the second with the server's message, as it would without the third
    // asked ahead, which is not imported.
    OpenReceipt();
    const std::string refusal = "Autorização de fornecimento recusada pelo servidor.";
    relay().hold("GetItemAutF", {"0002", "0001", "0000000901", "2026-03-10T00:00:00"}, 2, refusal);
    TickFixture();
    Confirm();
    Answer();  // the refused GetItemAutF
    EXPECT_TRUE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{refusal});
    EXPECT_FALSE(relay().stalled()) << "the third AF was not asked for ahead";

    Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
    // The refused AF's own row, written before its call; the first AF's
    // products and brands, and nothing of the third.
    EXPECT_EQ(Rows(r.cdsAutFEntr, {"NRAUTOFORN", "DTPROGENTAF", "CDFILLANC"}),
              (std::vector<std::string>{"0000000901/2026-03-10T00:00:00/0001", "0000000901/2026-03-10T00:00:00/0002"}));
    EXPECT_EQ(Rows(r.cdsAutoForne, {"CDFILDEST", "CDFILLANC", "NRAUTOFORN", "CDPRODUTO", "DTPROGENTRE"}),
              (std::vector<std::string>{"0001/0001/0000000901/0000000001/2026-03-10T00:00:00",
                                        "0001/0001/0000000901/0000000002/2026-03-10T00:00:00"}));
    EXPECT_EQ(Rows(r.cdsMarca, {"CDMARCA"}),
              (std::vector<std::string>{"00000", "00100", "MX", "00001", "00002", "00003"}));
    EXPECT_EQ(relay().calls("GetItemAutF").size(), 3u);

    // The next import goes through whole.
    relay().clear();
    TickFixture();
    Confirm();
    ASSERT_TRUE(Run());
    EXPECT_EQ(r.cdsAutFEntr.RecordCount(), 3);
    EXPECT_EQ(r.cdsAutoForne.RecordCount(), 5);
}

TEST_F(ImportConfirmTest, ReceiptStartsItemEntryOnlyAfterAConfirmedImport) {
    struct Case {
        const char* name;
        std::function<void(ImportConfirmTest&)> script;
        bool started;
    };
    const Case cases[] = {
        {"confirm",
         [](ImportConfirmTest& t) {
             t.TickFixture();
             t.Confirm();
         },
         true},
        {"cancel", [](ImportConfirmTest& t) { t.Cancel(); }, false},
        {"abandoned confirm, then the close box",
         [](ImportConfirmTest& t) {
             t.Confirm();
             t.Answer();
             t.Step([](TfrmImporta& d) { tk::CloseForm(d); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenReceipt();
        Cli_ger11400::TfrmEntEstRecMerc& r = Receipt();
        // The script is only queued here. There is no call to Run, because the receipt opens the
        // import dialog itself when its header panel is left.
        c.script(*this);
        // Queued behind the script, so it meets the bar-code form that opens after the import
        // dialog has closed.
        if (c.started) {
            // The new item asks for its product's bar code first.
            platform->Queue([] {
                tk::TForm& entry = tk::RequireModal();
                EXPECT_EQ(entry.Name(), "frmCodigoBarra");
                tk::PressButton(entry, "Cancelar");
            });
        }
        // Leaving the header panel with no delivery number starts a new delivery.
        tk::Focus(*r.dbgPadrao);
        // Takes over the check that Run makes elsewhere: a step left over would mean that an
        // expected dialog never opened.
        EXPECT_EQ(platform->Pending(), 0u);
        // The new delivery gets its ten-character number in every case, confirmed or not, while
        // the edit stays empty.
        EXPECT_EQ(Cli_ger11400::stEntrega.size(), 10u);
        EXPECT_EQ(r.medEntrega->Text(), "");
        if (c.started) {
            // Item entry started (the new item's bar-code entry was offered and
            // cancelled); the delivery's item list is loaded.
            EXPECT_TRUE(r.cdsItEntregaMerc.Active());
            EXPECT_EQ(r.cdsAutFEntr.RecordCount(), 3);
            EXPECT_EQ(tk::Screen().ActiveControl(), r.dbgPadrao);
        } else {
            // Without a confirmed import the item list stays closed and the focus returns to the
            // branch field.
            EXPECT_FALSE(r.cdsItEntregaMerc.Active());
            EXPECT_EQ(r.cdsAutFEntr.RecordCount(), 0);
            EXPECT_EQ(tk::Screen().ActiveControl(), r.medCdFilial);
        }
        CloseAll();
    }
}

}  // namespace
}  // namespace import_test
