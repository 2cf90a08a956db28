// A screen's record sets and data sources are members of the derived form,
// its controls components of the base: the form destroys its components
// before its members go, and every link between them lets go by itself, so a
// screen needs no destructor of its own (the sanitizer build checks that
// nothing is touched after it went).
#include "tests/host/forms/Fixture.h"

#include "host/forms/PadraoGrid.h"
#include "host/search/BtnPesquisa.h"

#include "data/ClientDataSet.h"
#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using formtest::FormsTest;

// A screen with record sets, sources, data-aware controls and a search
// button, and handlers that reach its controls, as real screens have.
class TfrmMembros : public host::TfrmPadraoGrid {
public:
    explicit TfrmMembros(int& handlersRun) : handlersRun_(handlersRun) {
        for (data::TClientDataSet* ds : {&cdsItens, &cdsMarcas}) {
            ds->AddField("CODIGO", data::ftString, 4);
            ds->AddField("NOME", data::ftString, 30);
            ds->CreateDataSet();
            ds->Append();
            ds->FieldByName("CODIGO").SetAsString("0001");
            ds->Post();
        }
        dtsPadrao.SetDataSet(&cdsItens);
        dtsMarcas.SetDataSet(&cdsMarcas);
        dbgMarcas = Create<data::TDBGrid>("dbgMarcas");
        dbgMarcas->SetParent(this);
        dbgMarcas->SetDataSource(&dtsMarcas);
        dbtMarca = Create<data::TDBText>("dbtMarca");
        dbtMarca->SetParent(this);
        dbtMarca->SetDataSource(&dtsMarcas);
        dbtMarca->SetDataField("NOME");
        btpMarca = Create<host::TBtnPesquisa>("btpMarca");
        btpMarca->SetParent(this);
        btpMarca->SetDataSource(&dtsMarcas);
        // Each reaches a control: run during destruction, it would touch freed memory.
        dtsMarcas.OnStateChange = [this](data::TDataSource&) { Touch(); };
        dtsMarcas.OnDataChange = [this](data::TDataSource&, data::TField*) { Touch(); };
        cdsMarcas.AfterScroll = [this](data::TDataSet&) { Touch(); };
        cdsMarcas.FieldByName("NOME").OnGetText = [this](data::TField&, std::string& text, bool) {
            Touch();
            text = "?";
        };
    }

    data::TClientDataSet cdsItens;
    data::TClientDataSet cdsMarcas;
    data::TDataSource dtsMarcas;
    data::TDBGrid* dbgMarcas = nullptr;
    data::TDBText* dbtMarca = nullptr;
    host::TBtnPesquisa* btpMarca = nullptr;

private:
    void Touch() {
        ++handlersRun_;
        btpMarca->SetEnabled(dbgMarcas->Visible() && dbtMarca->Visible());
    }
    int& handlersRun_;
};

class LifetimeTest : public FormsTest {};

// Each way a screen goes, with a pending edit on a record set whose handlers
// reach controls: no handler runs, nothing is left.
TEST_F(LifetimeTest, AScreenGoesWholeWhicheverWayItIsDestroyed) {
    struct Way {
        const char* what;
        std::function<void(TfrmMembros&)> destroy;
    };
    const Way ways[] = {
        {"freed", [](TfrmMembros& form) { form.Free(); }},
        {"released, freed after the action",
         [](TfrmMembros& form) { tk::Application().Dispatch([&form] { form.Release(); }); }},
        {"with the application's components", [](TfrmMembros&) { tk::Application().DestroyComponents(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        int runs = 0;
        auto* form = tk::Application().CreateForm<TfrmMembros>("frmMembros", runs);
        form->Show();
        form->cdsMarcas.Edit();
        const int before = runs;
        way.destroy(*form);
        tk::Application().ProcessMessages();
        EXPECT_EQ(tk::Application().FindComponent("frmMembros"), nullptr);
        EXPECT_EQ(runs, before);
    }
    int runs = 0;
    auto unowned = tk::MakeUnowned<TfrmMembros>("frmMembros", runs);
    unowned->cdsMarcas.Edit();
    const int before = runs;
    unowned.reset();
    EXPECT_EQ(runs, before);
}

TEST_F(LifetimeTest, ASourceThatGoesFirstLeavesItsControlsWithout) {
    int runs = 0;
    auto* form = tk::Application().CreateForm<TfrmMembros>("frmMembros", runs);
    auto source = std::make_unique<data::TDataSource>(&form->cdsMarcas);
    form->btpMarca->SetDataSource(source.get());
    form->dbgMarcas->SetDataSource(source.get());
    source.reset();
    EXPECT_EQ(form->btpMarca->DataSource(), nullptr);
    EXPECT_EQ(form->dbgMarcas->DataSource(), nullptr);
    EXPECT_FALSE(form->btpMarca->Execute());  // no list to show, nothing breaks
    form->Free();
}

}  // namespace
