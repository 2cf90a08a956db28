// The search list over a record set: headings and hidden fields, the
// incremental filter of each kind of search, picking (Enter, double click,
// arrows) and cancelling, and the source's current row afterwards.
#include "tests/host/forms/Fixture.h"

#include "host/search/Pesquisa.h"

#include "data/ClientDataSet.h"
#include "data/controls/GridInput.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using formtest::FormsTest;

// Four brands with a code, a name, a hidden flag and a price, reached through `source`. The cursor
// starts on the second row, "00002", which is the row a cancelled or fruitless search must leave
// current.
class PesquisaTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        marcas.AddField("CDMARCA", data::ftString, 5).SetDisplayLabel("Código");
        marcas.AddField("NMMARCA", data::ftString, 20).SetDisplayLabel("Nome");
        // Hidden, so the headings collected from the list must not include it.
        marcas.AddField("IDGENERICA", data::ftString, 1).SetVisible(false);
        data::TField& preco = marcas.AddField("VRPRECO", data::ftFloat);
        preco.SetDisplayLabel("Preço");
        // Makes the shown price differ from the stored one, 1.234,50 against 1234.5, so that a
        // search can be tried with either form.
        preco.SetDisplayFormat("#,##0.00");
        marcas.CreateDataSet();
        for (const auto& [code, name, price] :
             {std::tuple{"00001", "Tio Ari", 1234.5}, std::tuple{"00002", "Camil", 8.0},
              std::tuple{"00003", "União", 5.25}, std::tuple{"00004", "Urbano", 12.0}}) {
            marcas.Append();
            marcas["CDMARCA"].SetAsString(code);
            marcas["NMMARCA"].SetAsString(name);
            marcas["IDGENERICA"].SetAsString("N");
            marcas["VRPRECO"].SetAsFloat(price);
            marcas.Post();
        }
        // Appending leaves the cursor on the new row; the tests count on a known one.
        marcas.SetRecNo(2);
        source.SetDataSet(&marcas);
    }

    // The cast to a reference throws when some other form is open, so a step cannot go on with the
    // wrong dialog.
    static host::TfrmPesquisa& List() { return dynamic_cast<host::TfrmPesquisa&>(tk::RequireModal()); }
    // Codes in the order of the list's filtered view, read inside the callback while WithViewRow
    // stands on that row.
    static std::vector<std::string> Codes(host::TfrmPesquisa& list) {
        std::vector<std::string> out;
        data::TDataSet& ds = list.List();
        for (int i = 0; i < ds.ViewCount(); ++i) ds.WithViewRow(i, [&] { out.push_back(ds["CDMARCA"].AsString()); });
        return out;
    }
    std::string Current() const { return marcas["CDMARCA"].AsString(); }

    data::TClientDataSet marcas;
    data::TDataSource source;
};

// The search call returns only after its list is closed, so each case queues the user's steps
// first and they run while the list is open. The results are compared after the call.
TEST_F(PesquisaTest, ShowsTheLabelledFieldsAndFiltersAsTheUserTypes) {
    struct Case {
        const char* what;
        std::function<bool()> search;
        const char* typed;
        std::vector<std::string> listed;
    };
    auto one = [this](bool anywhere, bool ignoreCase) {
        // The flags are copied because the returned function outlives this call's parameters.
        return [=, this] { return Pesquisa::Pesquisar(source, "Marca", anywhere, ignoreCase); };
    };
    auto every = [this](bool anywhere, bool ignoreCase) {
        return [=, this] { return Pesquisa::Pesquisar_Plus(source, "Marca", anywhere, ignoreCase); };
    };
    // Without `anywhere` the text must match from the start of a value: "UN" finds "União" but not
    // "Urbano". With it, "ar" finds "Tio Ari". In the case with letter case kept, "uni" misses
    // "União" by its capital.
    const std::vector<Case> cases = {
        {"nothing typed", one(false, true), "", {"00001", "00002", "00003", "00004"}},
        {"on the first column", one(false, true), "00003", {"00003"}},
        {"names are not the search column", one(false, true), "un", {}},
        {"every column, any letter case", every(false, true), "UN", {"00003"}},
        {"accented capitals", every(false, true), "UNIÃ", {"00003"}},
        {"anywhere in the text", every(true, true), "ar", {"00001"}},
        {"letter case kept", every(false, false), "uni", {}},
        {"the shown number", every(false, true), "1.234,5", {"00001"}},
        {"the plain number", every(false, true), "1234.5", {"00001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have picked another row.
        marcas.SetRecNo(2);
        std::vector<std::string> listed, headings;
        platform->Queue([&] {
            host::TfrmPesquisa& list = List();
            EXPECT_EQ(list.Caption(), "Marca");
            EXPECT_EQ(list.ActiveControl(), list.edtPesquisa);
            for (data::TField* f : list.List().Fields())
                if (f->Visible()) headings.push_back(f->DisplayLabel());
            tk::TypeText(c.typed);
            listed = Codes(list);
            tk::PressKey(tk::VK_RETURN);
            // Enter on an empty list leaves it open with no result; without Escape the search call
            // would not return.
            if (list.ModalResult() == tk::mrNone) tk::PressKey(tk::VK_ESCAPE);  // nothing to pick
        });
        const bool picked = c.search();
        EXPECT_EQ(headings, (std::vector<std::string>{"Código", "Nome", "Preço"}));
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(picked, !c.listed.empty());
        // Enter without arrows picks the first listed row. For "ar" the cursor goes from "00002"
        // to "00001"; for "un" on the code column nothing is listed and it stays.
        EXPECT_EQ(Current(), c.listed.empty() ? "00002" : c.listed.front());
        // Nothing left in the queue shows that the steps above really ran.
        EXPECT_EQ(platform->Pending(), 0u);
    }
}

TEST_F(PesquisaTest, CancellingLeavesTheCurrentRow) {
    const std::vector<std::pair<const char*, std::function<void(host::TfrmPesquisa&)>>> ways = {
        {"Escape", [](host::TfrmPesquisa&) { tk::PressKey(tk::VK_ESCAPE); }},
        {"Cancelar", [](host::TfrmPesquisa& list) { tk::PressButton(list, "Cancelar"); }},
        {"close box", [](host::TfrmPesquisa& list) { tk::CloseForm(list); }},
    };
    for (const auto& [name, cancel] : ways) {
        // The init-capture gives the structured binding a name of its own, since some compilers
        // don't let a lambda capture one directly. The reference stays valid because the steps run
        // before this iteration ends.
        platform->Queue([&, &cancel = cancel] {
            host::TfrmPesquisa& list = List();
            tk::TypeText("0000");
            tk::PressKey(tk::VK_DOWN);
            cancel(list);
        });
        EXPECT_FALSE(Pesquisa::Pesquisar(source, "Marca")) << name;
        EXPECT_EQ(Current(), "00002") << name;
    }
}

TEST_F(PesquisaTest, PicksByArrowsDoubleClickTitleAndTypingOnTheList) {
    struct Case {
        const char* what;
        std::function<void(host::TfrmPesquisa&)> pick;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"arrows while typing",
         [](host::TfrmPesquisa&) {
             // All four codes match, so the filter removes nothing and the selection starts on the
             // first row. Down, Down, Up then goes 1, 2, 3, 2.
             tk::TypeText("0000");
             tk::PressKey(tk::VK_DOWN);
             tk::PressKey(tk::VK_DOWN);
             tk::PressKey(tk::VK_UP);
             tk::PressKey(tk::VK_RETURN);
         },
         "00002"},
        {"double click on a row",
         [](host::TfrmPesquisa& list) {
             // Rows count from 0, so row 3 is the fourth one, "00004".
             data::ClickCell(*list.dbgPesquisa, 3, 1);
             tk::DblClick(*list.dbgPesquisa);
         },
         "00004"},
        {"a title makes its column the search column",
         [](host::TfrmPesquisa& list) {
             // Title 1 is the name column. The label confirms the change, and "cam" would match no
             // code, so finding "00002" depends on it.
             data::ClickTitle(*list.dbgPesquisa, 1);
             EXPECT_EQ(list.lblPesquisa->Caption(), "Procurar por Nome:");
             tk::Focus(*list.edtPesquisa);
             tk::TypeText("cam");
             tk::PressButton(list, "OK");
         },
         "00002"},
        {"typing on the list goes on with the filter",
         [](host::TfrmPesquisa& list) {
             // The click leaves the grid as the place of typing, yet the text must arrive in the
             // search box.
             data::ClickCell(*list.dbgPesquisa, 0, 0);
             tk::TypeText("00004");
             EXPECT_EQ(list.edtPesquisa->Text(), "00004");
             tk::PressKey(tk::VK_RETURN);
         },
         "00004"},
    };
    for (const Case& c : cases) {
        // No case expects the first row, so a pick that changes nothing cannot pass.
        marcas.SetRecNo(1);
        platform->Queue([&] { c.pick(List()); });
        EXPECT_TRUE(Pesquisa::Pesquisar(source, "Marca")) << c.what;
        EXPECT_EQ(Current(), c.expected) << c.what;
        EXPECT_EQ(platform->Pending(), 0u) << c.what;
    }
}

// No steps are queued here: a list that did open would have nobody to close it. The three calls
// cover a source without a data set, an open but empty one and a closed one, in that order because
// the fixture's set is emptied before it is closed.
TEST_F(PesquisaTest, ShowsNothingForAClosedOrEmptySource) {
    data::TDataSource none;
    EXPECT_FALSE(Pesquisa::Pesquisar(none, "Marca"));
    marcas.EmptyDataSet();
    EXPECT_FALSE(Pesquisa::Pesquisar(source, "Marca"));
    marcas.Close();
    EXPECT_FALSE(Pesquisa::Pesquisar_Plus(source, "Marca"));
    EXPECT_EQ(platform->ModalDepth(), 0);
}

}  // namespace
