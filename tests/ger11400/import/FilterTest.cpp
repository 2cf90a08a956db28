// The import filter: the dialog's frame, the date checks, the supplier by
// inscription, the situation keys, the AF number and their look-ups.
#include "ImportFixture.h"

#include "host/search/Pesquisa.h"
#include "host/services/DBGeral.h"

#include "data/Value.h"

namespace import_test {
namespace {

using Cli_ger11401::stFilial;

std::string Focused(const TfrmImporta& d) { return d.ActiveControl() ? d.ActiveControl()->Name() : ""; }

// The text that an empty date field sends to the server, taken from a default DateTime so that the
// expected arguments follow whatever that type uses for "no date".
const std::string kNoDate = data::DateTime().ToIso();

// Adds no members, but as a suite of its own it gets its own SetUpTestSuite run, and so a server
// and database apart from the confirm tests.
class ImportFilterTest : public ImportTest {};

TEST_F(ImportFilterTest, DialogOpensForTheReceiptBranchWithTheSupplierColouredByTheFiscalParameter) {
    struct Case {
        const char* branch;
        tk::TColor supplierColour;
    };
    // Branch 0002 demands a supplier and shows it by the clInfoBk colour; in 0001 the supplier is
    // optional and the field keeps the window colour.
    for (const Case c : {Case{"0001", tk::clWindow}, Case{"0002", tk::clInfoBk}}) {
        SCOPED_TRACE(c.branch);
        OpenReceipt(c.branch);
        Step([&](TfrmImporta& d) {
            EXPECT_EQ(d.Caption(), "Importação de AF");
            EXPECT_EQ(d.lblCodTela->Caption(), "GER11401");
            EXPECT_EQ(d.HelpContext(), 10811200);
            EXPECT_EQ(Focused(d), "medFornecedor");
            EXPECT_EQ(d.medFornecedor->Color(), c.supplierColour);
            EXPECT_EQ(stFilial, c.branch);
            EXPECT_EQ(d.depDtInicial->Text(), "");
            EXPECT_EQ(d.depDtFinal->Text(), "");
            // -1 is the combo box's "nothing chosen", which the list call later sends as situation
            // "T".
            EXPECT_EQ(d.cbbSituacao->ItemIndex(), -1);
            EXPECT_FALSE(d.cdsAutoForne.Active());
        });
        Cancel();
        EXPECT_FALSE(Run());
        CloseAll();
    }
}

TEST_F(ImportFilterTest, FailingFiscalParameterLookUpIsReportedOnce) {
    // The receipt has to open on the working database first, so that the dialog's own look-up is
    // the one that fails.
    OpenReceipt();
    // The company database goes away after the receipt screen opened.
    host::dtmDBGeral().Open("sqlite:" + DbPath() + ".missing");
    Answer();  // the activation's failed look-up
    Step([](TfrmImporta& d) {
        // The message box's closing activated the dialog again: no second report.
        EXPECT_EQ(tk::ActiveModal(), &d);
        // With the parameter unread, the field keeps the colour of an optional supplier.
        EXPECT_EQ(d.medFornecedor->Color(), tk::clWindow);
    });
    Cancel();
    EXPECT_FALSE(Run());
    // Exactly one message: the dialog is activated a second time when the box closes, and must not
    // repeat the look-up's report.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].empty());
}

TEST_F(ImportFilterTest, DateChecksPutTheFocusOnTheDateAtFault) {
    struct Case {
        const char* initial;
        const char* final;
        const char* message;  // nullptr: the period passes and the list loads
        const char* focus;
    };
    // A period is either absent or complete. Both dates empty pass, one alone asks for the other,
    // and the same day twice passes because the initial date may equal the final one.
    const Case cases[] = {
        {"", "", nullptr, "dbgAutoForne"},
        {"01/02/2026", "", "Data final deve ser informada.", "depDtFinal"},
        {"", "28/02/2026", "Data inicial deve ser informada.", "depDtInicial"},
        {"10/02/2026", "09/02/2026", "Data inicial deve ser menor ou igual a data final.", "depDtInicial"},
        {"10/02/2026", "10/02/2026", nullptr, "dbgAutoForne"},
    };
    // One receipt serves all cases, as each Run opens the dialog with empty dates. That is why
    // only the non-empty texts are typed below.
    OpenReceipt();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + " - " + c.final);
        // CloseAll is not called between these cases, so the messages of the previous one are
        // dropped by hand.
        messages.clear();
        if (*c.initial) Type(&TfrmImporta::depDtInicial, c.initial);
        if (*c.final) Type(&TfrmImporta::depDtFinal, c.final);
        EnterList();
        // Queued only when a message is expected: with no box open this step would fail, and with
        // an unanswered box the next Step would.
        if (c.message) Answer();
        Step([&](TfrmImporta& d) {
            EXPECT_EQ(Focused(d), c.focus);
            EXPECT_EQ(d.cdsAutoForne.Active(), c.message == nullptr);
        });
        Cancel();
        Run();
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

TEST_F(ImportFilterTest, SupplierIsLookedUpByItsInscription) {
    struct Case {
        const char* branch;
        const char* typed;
        const char* message;  // nullptr: passes, the list loads
        const char* shownText;
        const char* name;
    };
    // Text holds the bare digits whatever punctuation was typed, for 14 digits as well as for 11,
    // and even when the supplier is not found. "ABC" stays as typed, and the name is filled only
    // by a successful look-up.
    const Case cases[] = {
        {"0001", "", nullptr, "", ""},
        {"0002", "", "Fornecedor deve  ser informado.", "", ""},
        {"0001", "11.222.333/0001-81", "Fornecedor não cadastrado.", "11222333000181", ""},
        {"0002", "19.999.999/0001-52", nullptr, "19999999000152", "Distribuidora Aurora Ltda"},
        {"0001", "518.518.513-99", nullptr, "51851851399", "Rosa Maria Figueiredo"},
        {"0001", "ABC", "Fornecedor não cadastrado.", "ABC", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + " '" + c.typed + "'");
        // Opened anew for each case because the branch decides whether an empty supplier passes.
        OpenReceipt(c.branch);
        messages.clear();
        if (*c.typed) Type(&TfrmImporta::medFornecedor, c.typed);
        EnterList();
        if (c.message) Answer();
        Step([&](TfrmImporta& d) {
            EXPECT_EQ(Focused(d), c.message ? "medFornecedor" : "dbgAutoForne");
            EXPECT_EQ(d.medFornecedor->Text(), c.shownText);
            EXPECT_EQ(d.edtNmFornecedor->Text(), c.name);
            EXPECT_EQ(d.cdsAutoForne.Active(), c.message == nullptr);
        });
        Cancel();
        Run();
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        CloseAll();
    }
}

TEST_F(ImportFilterTest, EnteringTheSupplierKeepsItsLookUpUntilItsTextChanges) {
    OpenReceipt();
    Type(&TfrmImporta::medFornecedor, "19999999000152");
    Step([](TfrmImporta& d) {
        tk::Focus(*d.depDtInicial);
        // The mask is set once the field is left. Its middle part, 0, keeps the punctuation out of
        // Text, so EditText shows "19.999.999/0001-52" while Text remains "19999999000152".
        EXPECT_EQ(d.medFornecedor->EditMaskText(), "99.999.999/9999-99;0; ");
        EXPECT_EQ(d.medFornecedor->EditText(), "19.999.999/0001-52");
        EXPECT_EQ(d.edtNmFornecedor->Text(), "Distribuidora Aurora Ltda");

        tk::Focus(*d.medFornecedor);
        // Entering the field removes the mask for typing but leaves the name and the open query,
        // since nothing has changed yet.
        EXPECT_EQ(d.medFornecedor->EditMaskText(), "");
        EXPECT_EQ(d.medFornecedor->Text(), "19999999000152");
        EXPECT_EQ(d.edtNmFornecedor->Text(), "Distribuidora Aurora Ltda");
        EXPECT_TRUE(d.qryVdFornecedor.Active());

        // Moves the caret behind the last digit, so that the 9 is appended. This first real change
        // clears the name and closes the query, which no longer match the text.
        tk::PressKey(tk::VK_END);
        tk::TypeText("9");
        EXPECT_EQ(d.edtNmFornecedor->Text(), "");
        EXPECT_FALSE(d.qryVdFornecedor.Active());
    });
    Cancel();
    Run();
}

TEST_F(ImportFilterTest, SupplierSearchShowsFormattedInscriptionsAndTakesThePick) {
    OpenReceipt();
    Step([](TfrmImporta& d) { tk::Click(*d.btpFiltroFornecedor); });
    // Queued on the platform and not through Step, because Step insists on the import dialog being
    // the active modal and here the search form lies above it.
    platform->Queue([] {
        // The cast to a reference throws if some other form is open, which ends the script at
        // once.
        auto& search = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
        data::TClientDataSet& list = search.List();
        ASSERT_TRUE(list.Locate("NMRAZSOCFORN", {data::Value("Rosa Maria Figueiredo")}));
        EXPECT_EQ(list["NRINSJURFORN"].AsString(), "518.518.513-99");
        // This Locate has to be the last one: Pick takes the current row, and the dialog is
        // expected to show Aurora afterwards.
        ASSERT_TRUE(list.Locate("NMRAZSOCFORN", {data::Value("Distribuidora Aurora Ltda")}));
        EXPECT_EQ(list["NRINSJURFORN"].AsString(), "19.999.999/0001-52");
        search.Pick();
    });
    Step([](TfrmImporta& d) {
        EXPECT_EQ(d.medFornecedor->Text(), "19999999000152");
        EXPECT_EQ(d.edtNmFornecedor->Text(), "Distribuidora Aurora Ltda");
    });
    Cancel();
    Run();
}

TEST_F(ImportFilterTest, SituationKeysChooseAndClearTheSituation) {
    struct Case {
        std::vector<int> keys;
        int index;
        const char* text;
    };
    // A letter chooses the entry that starts with it, and Backspace or Delete clears the whole
    // choice instead of one letter. E, Backspace, B goes through index 1 and -1 to 0.
    const Case cases[] = {
        {{'B'}, 0, "Baixa Parcial"},    {{'E'}, 1, "Em Aberto"},
        {{'E', tk::VK_BACK}, -1, ""},   {{'E', tk::VK_BACK, 'B'}, 0, "Baixa Parcial"},
        {{'B', tk::VK_DELETE}, -1, ""},
    };
    OpenReceipt();
    Step([&](TfrmImporta& d) {
        tk::Focus(*d.cbbSituacao);
        for (const Case& c : cases) {
            // Every case starts without a choice, otherwise the situation left by the previous one
            // could pass for the result of the keys.
            d.cbbSituacao->SetItemIndex(-1);
            for (int key : c.keys) tk::PressKey(key);
            EXPECT_EQ(d.cbbSituacao->ItemIndex(), c.index) << c.text;
            EXPECT_EQ(d.cbbSituacao->Text(), c.text);
        }
    });
    Cancel();
    Run();
}

TEST_F(ImportFilterTest, AfNumberIsBroughtToItsWidthAndCheckedOnTheServer) {
    struct Case {
        const char* typed;
        const char* message;
    };
    OpenReceipt();
    // The number is filled with zeros to ten characters, 101 becoming 0000000101. An unknown
    // number is padded too, before the message appears.
    for (const Case& c : {Case{"101", nullptr}, Case{"999", "Numero de AF não cadastrado."}}) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        // The relay's log is emptied as well, so that the single call counted below belongs to
        // this case.
        relay().clear();
        Type(&TfrmImporta::medNumeroAF, c.typed);
        EnterList();
        if (c.message) Answer();
        Step([&](TfrmImporta& d) {
            EXPECT_EQ(d.medNumeroAF->Text(), std::string("0000000") + c.typed);
            EXPECT_EQ(Focused(d), c.message ? "medNumeroAF" : "dbgAutoForne");
        });
        Cancel();
        Run();
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        const auto calls = relay().calls("GetNumeroAF");
        ASSERT_EQ(calls.size(), 1u);
        // Only the branch and the number carry a value; the unused filter fields travel as empty
        // texts, as kNoDate twice and as -1 for the situation.
        EXPECT_EQ(nlohmann::json(calls[0].args),
                  nlohmann::json({"0001", "", "", std::string("0000000") + c.typed, kNoDate, kNoDate, -1, ""}));
    }
}

TEST_F(ImportFilterTest, AfNumberSearchListsTheFilterAfsAndTakesThePick) {
    OpenReceipt();
    Type(&TfrmImporta::medFornecedor, "19999999000152");
    Step([](TfrmImporta& d) {
        tk::Focus(*d.medNumeroAF);
        tk::Click(*d.btpNumeroAF);
    });
    platform->Queue([] {
        auto& search = dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal());
        std::vector<std::string> numbers;
        data::TClientDataSet& list = search.List();
        for (list.First(); !list.Eof(); list.Next()) numbers.push_back(list["NRAUTOFORN"].AsString());
        // 0000000901 is expected once, although two branches have an AF with that number.
        EXPECT_EQ(numbers, (std::vector<std::string>{"0000000101", "0000000125", "0000000137", "0000000901"}));
        ASSERT_TRUE(list.Locate("NRAUTOFORN", {data::Value("0000000125")}));
        search.Pick();
    });
    Step([](TfrmImporta& d) { EXPECT_EQ(d.medNumeroAF->Text(), "0000000125"); });
    Cancel();
    Run();
    const auto calls = relay().calls("GetNumeroAF_Before");
    // The search sends the filter without an AF number. The supplier goes along both as typed and
    // as the code 1001 found for it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(nlohmann::json(calls[0].args),
              nlohmann::json({"0001", "19999999000152", "1001", kNoDate, kNoDate, -1, ""}));
}

TEST_F(ImportFilterTest, ListCallCarriesTheFilterAllDatesFlagAndSituationCode) {
    struct Case {
        const char* supplier;
        const char* initial;
        const char* final;
        int situation;
        const char* af;
        nlohmann::json args;
    };
    // The sixth argument is "T" without a period and empty with one. The last is the situation:
    // "T" for none, "1" for index 0 and "Z" for index 1. The supplier travels as its code, and AF
    // 137 as 0000000137.
    const Case cases[] = {
        {"", "", "", -1, "", {"0001", "", "", kNoDate, kNoDate, "T", "T"}},
        {"",
         "01/02/2026",
         "28/02/2026",
         0,
         "",
         {"0001", "", "", "2026-02-01T00:00:00", "2026-02-28T00:00:00", "", "1"}},
        {"19999999000152", "", "", 1, "", {"0001", "1001", "", kNoDate, kNoDate, "T", "Z"}},
        {"", "", "", -1, "137", {"0001", "", "0000000137", kNoDate, kNoDate, "T", "T"}},
    };
    OpenReceipt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        relay().clear();
        if (*c.supplier) Type(&TfrmImporta::medFornecedor, c.supplier);
        if (*c.initial) Type(&TfrmImporta::depDtInicial, c.initial);
        if (*c.final) Type(&TfrmImporta::depDtFinal, c.final);
        // -1 leaves the combo box untouched, so the case also covers a situation that was never
        // chosen.
        if (c.situation >= 0) Step([&](TfrmImporta& d) { tk::SelectComboItem(*d.cbbSituacao, c.situation); });
        if (*c.af) Type(&TfrmImporta::medNumeroAF, c.af);
        EnterList();
        Step([](TfrmImporta& d) { EXPECT_TRUE(d.cdsAutoForne.Active()); });
        Cancel();
        Run();
        const auto calls = relay().calls("GetAutoForne_Saida");
        // One entry into the list makes one request; a second would mean the list was loaded
        // twice.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(nlohmann::json(calls[0].args), c.args);
    }
}

}  // namespace
}  // namespace import_test
