// The receipt screen's record sets and company database look-ups: fields,
// sizes, labels, origins and the SQL texts of every dialect.
#include "ger11400/receipt/Cli_ger11400.h"

#include <initializer_list>
#include <string>

namespace Cli_ger11400 {
namespace {

// Rows are brace lists that may stop after the last value they need, the rest taking the defaults.
// A row that only hides its field must still spell out the two empty strings before the flag, as
// in {"NRSEQITENTR", kText, 4, "", "", false}.
struct FieldDef {
    const char* name;
    data::TFieldType type;
    int size;                 // text fields
    const char* label = "";   // display label; the name when empty
    const char* origin = "";  // source column, for documentation
    bool visible = true;
};

constexpr data::TFieldType kText = data::ftString;
constexpr data::TFieldType kFloat = data::ftFloat;
constexpr data::TFieldType kDate = data::ftDateTime;

// Fields are added in list order, and the name set here is the one the registration loops later
// read back through Name().
void Define(data::TDataSet& ds, const char* name, std::initializer_list<FieldDef> fields) {
    ds.SetName(name);
    for (const FieldDef& def : fields) {
        // The size counts for text only: a size written on a float or date row is replaced by 0.
        data::TField& field = ds.AddField(def.name, def.type, def.type == kText ? def.size : 0);
        // An empty string means "not given" and skips the setter. Both pointers are dereferenced,
        // so a row must pass "" and not a null pointer.
        if (*def.label != '\0') field.SetDisplayLabel(def.label);
        if (*def.origin != '\0') field.SetOrigin(def.origin);
        field.SetVisible(def.visible);
    }
}

}  // namespace

void TfrmEntEstRecMerc::DefineRecordSets() {
    Define(cdsEntregMerc, "cdsEntregMerc",
           {{"CDFILIAL", kText, 4, "", "DBHALVORA.ENTREGAMERC.CDFILIAL"},
            {"NRENTREGA", kText, 10, "", "DBHALVORA.ENTREGAMERC.NRENTREGA"}});

    Define(cdsItEntregaMerc, "cdsItEntregaMerc",
           {{"CDFILIAL", kText, 4, "", "SUPORTE.ENTREGAMERC.CDFILIAL", false},
            {"NRENTREGA", kText, 10, "", "SUPORTE.ENTREGAMERC.NRENTREGA", false},
            {"NRSEQITENTR", kText, 4, "", "", false},
            {"CDARVPROD", kText, 20, "Código", "DBHALVORA.PRODUTO.CDARVPROD"},
            {"CDPRODUTO", kText, 10, "", "DBHALVORA.PRODUTO.CDPRODUTO", false},
            {"NMPRODUTO", kText, 50, "Nome", "DBHALVORA.PRODUTO.NMPRODUTO"},
            {"SGUNIDADE", kText, 10, "UN", "DBHALVORA.PRODUTO.SGUNIDADE"},
            {"QTENTRMERC", kFloat, 0, "Quantidade", "DBHALVORA.ENTREGAMERC.QTENTRMERC"},
            {"CDMARCA", kText, 5, "Marca", "DBHALVORA.ENTREGAMERC.CDMARCA"},
            {"NRLOTEESTQ", kText, 20, "", "DBHALVORA.ENTREGAMERC.NRLOTEESTQ", false},
            {"CDALMOXARIFE", kText, 6, "", "DBHALVORA.ENTREGAMERC.CDALMOXARIFE", false},
            {"CDLOCALESTOQ", kText, 6, "", "DBHALVORA.ENTREGAMERC.CDLOCALESTOQ", false},
            {"NRSUBLOTE", kText, 4, "", "DBHALVORA.ENTREGAMERC.NRSUBLOTE", false},
            {"IDSTATUSENTR", kText, 1, "", "DBHALVORA.ENTREGAMERC.IDSTATUSENTR", false},
            {"NMMARCA", kText, 20, "", "", false},
            {"DTLANCMOVI", kDate, 0, "", "", false},
            {"CDFILIMOVI", kText, 4, "", "", false}});
    cdsItEntregaMerc.FieldByName("QTENTRMERC").SetDisplayFormat("#####0.000");

    Define(cdsRelacEntrega, "cdsRelacEntrega",
           {{"CDFILIAL", kText, 4, "", "SUPORTE.RELACENTRAF.CDFILIAL"},
            {"NRENTREGA", kText, 10, "", "SUPORTE.RELACENTRAF.NRENTREGA"},
            {"CDFILDEST", kText, 4, "", "SUPORTE.RELACENTRAF.CDFILDEST"},
            {"CDFILLANC", kText, 4, "", "SUPORTE.RELACENTRAF.CDFILLANC"},
            {"NRAUTOFORN", kText, 10, "", "SUPORTE.RELACENTRAF.NRAUTOFORN"},
            {"DTPROGENTRE", kDate, 0, "", "DBHALVORA.RELACENTRAF.DTPROGENTRE"}});

    Define(cdsConsAutF, "cdsConsAutF",
           {{"NRAUTOFORN", kText, 10, "", "SUPORTE.AUTOFORNE.NRAUTOFORN"},
            {"DTPROGENTAF", kDate, 0, "", "SUPORTE.ITEMAUTF.DTPROGENTAF"},
            {"FORNECEDOR", kText, 64, "", "SUPORTE.AUTOFORNE.CDFORNECED"},
            {"NMRAZSOCFORN", kText, 40, "", "SUPORTE.FORNECEDOR.NMRAZSOCFORN"},
            {"CDFILDEST", kText, 4, "", "SUPORTE.AUTOFORNE.CDFILDEST"},
            {"CDFILLANC", kText, 4, "", "SUPORTE.AUTOFORNE.CDFILLANC"}});

    // Its field order is the order of the packet sent to SetInsRelacEntrega.
    Define(cdsAutFEntr, "cdsAutFEntr",
           {{"FORNECEDOR", kText, 64, "Fornecedor"},
            {"NRAUTOFORN", kText, 10, "Nº da AF"},
            {"DTPROGENTAF", kDate, 0, "Data Entrega"},
            {"CDFILDEST", kText, 4, "", "", false},
            {"CDFILLANC", kText, 4, "", "", false}});

    Define(cdsAutoForne, "cdsAutoForne",
           {{"CDFILDEST", kText, 4, "", "", false},
            {"CDFILLANC", kText, 4, "", "", false},
            {"NRAUTOFORN", kText, 10, "Nº da AF"},
            {"CDPRODUTO", kText, 10, "", "", false},
            {"DTPROGENTRE", kDate, 0, "", "DBHALVORA.RELACENTRAF.DTPROGENTRE"}});

    Define(cdsNumero, "cdsNumero", {{"NRENTREGA", kText, 10, "Entrega", "SUPORTE.ENTREGAMERC.NRENTREGA"}});
    cdsNumero.FieldByName("NRENTREGA").SetDisplayWidth(14);

    Define(cdsMarca, "cdsMarca", {{"CDMARCA", kText, 5, "Código"}, {"NMMARCA", kText, 20, "Nome"}});

    Define(cdsConsiteErros, "cdsConsiteErros", {{"IDERROAVISO", kText, 1, "", "DBHALVORA.ERROAVISONF.IDERROAVISO"}});
    Define(cdsTotItEntrega, "cdsTotItEntrega",
           {{"CDFILIAL", kText, 4, "", "DBHALVORA.ITEMENTREGA.CDFILIAL"},
            {"NRENTREGA", kText, 10, "", "DBHALVORA.ITEMENTREGA.NRENTREGA"},
            {"CDMARCA", kText, 5, "", "DBHALVORA.ITEMENTREGA.CDMARCA"},
            {"CDPRODUTO", kText, 10, "", "DBHALVORA.ITEMENTREGA.CDPRODUTO"},
            {"QTENTRMERC", kFloat, 0, "", "DBHALVORA.ITEMENTREGA.QTENTRMERC"}});
    Define(cdsTolerancia, "cdsTolerancia", {{"VRTOLEQTDE", kFloat, 0}});
    Define(cdsTotalAF, "cdsTotalAF", {{"QTPROGENTAF", kFloat, 0, "", "DBHALVORA.ITEMAUTF.QTPROGENTAF"}});

    // Filled on the client by an import and never sent as changes: rows
    // appended by the thousand need no change log.
    for (data::TClientDataSet* ds : {&cdsAutFEntr, &cdsAutoForne, &cdsMarca}) ds->SetLogChanges(false);

    for (data::TDataSet* ds : std::initializer_list<data::TDataSet*>{
             &cdsEntregMerc, &cdsItEntregaMerc, &cdsRelacEntrega, &cdsConsAutF, &cdsAutFEntr, &cdsAutoForne, &cdsNumero,
             &cdsMarca, &cdsConsiteErros, &cdsTotItEntrega, &cdsTolerancia, &cdsTotalAF})
        RegisterDataSet(ds->Name(), ds);
}

void TfrmEntEstRecMerc::DefineQueries() {
    Define(qryFilial, "qryFilial", {{"CDFILIAL", kText, 4, "Código"}, {"NMFILIAL", kText, 30, "Nome"}});
    qryFilial.FieldByName("CDFILIAL").SetRequired(true);
    qryFilial.SetAllSQL({"SELECT", "FILIAL.CDFILIAL,", "FILIAL.NMFILIAL", "FROM", "FILIAL", "WHERE",
                         "((FILIAL.CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", "ORDER BY 1"});

    Define(qryValidProd, "qryValidProd",
           {{"CDPRODUTO", kText, 10},
            {"NMPRODUTO", kText, 50},
            {"SGUNIDADE", kText, 10},
            {"CDPRODESTO", kText, 10},
            {"VRFATOCONV", kFloat, 0}});
    qryValidProd.FieldByName("CDPRODUTO").SetRequired(true);
    qryValidProd.SetAllSQL({"SELECT CDPRODUTO, NMPRODUTO, SGUNIDADE, CDPRODESTO, VRFATOCONV", "FROM PRODUTO",
                            "WHERE (CDARVPROD = :P_CDARVPROD)"});

    Define(qryValidProds, "qryValidProds",
           {{"CDARVPROD", kText, 20}, {"CDPRODUTO", kText, 10}, {"NMPRODUTO", kText, 50}, {"SGUNIDADE", kText, 10}});
    {
        std::string codes;
        for (int i = 1; i <= kProductsAtOnce; ++i)
            codes += (i > 1 ? ", :P_CDARVPROD" : ":P_CDARVPROD") + std::to_string(i);
        qryValidProds.SetAllSQL({"SELECT CDARVPROD, CDPRODUTO, NMPRODUTO, SGUNIDADE", "FROM PRODUTO",
                                 "WHERE CDARVPROD IN (" + codes + ")"});
    }

    Define(qryMarcas, "qryMarcas", {{"CDMARCA", kText, 5, "Código"}, {"NMMARCA", kText, 20, "Nome"}});
    qryMarcas.SetAllSQL({"SELECT CDMARCA, NMMARCA", "FROM MARCA",
                         "WHERE ((CDMARCA = :P_CDMARCA) OR (:P_TCDMARCA = 'T'))", "ORDER BY", "CDMARCA"});

    Define(qryParamGeral, "qryParamGeral", {{"VRPETOLEQTAF", kFloat, 0}});
    qryParamGeral.SetAllSQL({"SELECT", "VRPETOLEQTAF", "FROM", "PARAMGERAL"});

    for (data::TDataSet* ds :
         std::initializer_list<data::TDataSet*>{&qryFilial, &qryValidProd, &qryValidProds, &qryMarcas, &qryParamGeral})
        RegisterDataSet(ds->Name(), ds);
}

}  // namespace Cli_ger11400
