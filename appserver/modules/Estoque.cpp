// The stock remote data modules "Est.rdmEstoque" and "Est00000.rdmEstoque":
// the product checks the host's stock routines make while an item is entered.
// Both modules answer the same methods.
#include "core/Method.h"
#include "modules/Packet.h"
#include "modules/Sql.h"

#include <string>
#include <vector>

namespace appserver {
namespace {

using nlohmann::json;
using sql::Params;

constexpr auto S = FieldType::String;
constexpr auto F = FieldType::Float;

// Fails unless the product's state in the branch (null: not registered
// there) is active.
void registeredAs(const nlohmann::json& state, const std::string& branch, const std::string& product) {
    if (state.is_null()) throw MethodError("Produto " + product + " não cadastrado para a filial " + branch + ".");
    if (state != "A") throw MethodError("Produto " + product + " inativo na filial " + branch + ".");
}

// Fails unless the product is registered, active, for the branch.
void requireRegistered(soci::session& db, const std::string& branch, const std::string& product) {
    const auto rows = sql::select(db, "SELECT IDSITUPROD FROM PRODFILIAL WHERE CDFILIAL = :a AND CDPRODUTO = :b",
                                  Params().text(branch).text(product), {sql::Col::Text});
    registeredAs(rows.empty() ? nlohmann::json() : rows[0][0], branch, product);
}

// Checks from the general to the particular: the product must exist in PRODUTO before its row for
// the branch is looked at, so an unknown product gets its own message. The answer is true or an
// exception, never false.
Result prodCadFilial(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string product = argText(a, 1, "produto", 10);
    if (branch.empty()) throw MethodError("Filial deve ser informada.");
    if (product.empty()) throw MethodError("Produto deve ser informado.");
    if (sql::select(db, "SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :a", Params().text(product), {sql::Col::Integer})
            .empty())
        throw MethodError("Produto " + product + " não cadastrado.");
    requireRegistered(db, branch, product);
    return true;
}

Result validacaoProduto(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string tree = argText(a, 1, "código do produto", 20);
    if (tree.empty()) throw MethodError("Produto deve ser informado.");
    static const std::vector<FieldDef> fields = {{"CDPRODUTO", S, 10}, {"CDARVPROD", S, 20},  {"NMPRODUTO", S, 50},
                                                 {"SGUNIDADE", S, 10}, {"CDPRODESTO", S, 10}, {"VRFATOCONV", F}};
    // One statement: the product and its registration for the branch (none
    // when no branch is given) in one snapshot, without a transaction.
    std::vector<sql::Col> cols = columnsOf(fields);
    cols.push_back(sql::Col::Text);
    auto rows = sql::select(db,
                            "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, P.CDPRODESTO, P.VRFATOCONV, "
                            "F.IDSITUPROD FROM PRODUTO P "
                            "LEFT JOIN PRODFILIAL F ON F.CDFILIAL = :a AND F.CDPRODUTO = P.CDPRODUTO "
                            "WHERE P.CDARVPROD = :b",
                            Params().text(branch).text(tree), cols);
    if (rows.empty()) throw MethodError("Produto " + tree + " não cadastrado.");
    if (!branch.empty()) registeredAs(rows[0].back(), branch, rows[0][0].get<std::string>());
    for (auto& row : rows) row.pop_back();
    return makePacket(fields, std::move(rows));
}

// Needs only the product. The outer joins keep its row when there is no PRODFILIAL row for the
// branch (CDALMOXARIFE and CDLOCALESTOQ are then null) or when CDPRODESTO names no registered
// product (the product's own code, name and unit then stand in).
Result descEstoqProd(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string product = argText(a, 1, "produto", 10);
    if (product.empty()) throw MethodError("Produto deve ser informado.");
    // Fields and selected columns pair up by position, so a new field goes in the same place in
    // both lists.
    static const std::vector<FieldDef> fields = {{"CDPRODUTO", S, 10},  {"NMPRODUTO", S, 50},   {"SGUNIDADE", S, 10},
                                                 {"CDPRODESTO", S, 10}, {"NMPRODESTO", S, 50},  {"SGUNIDESTO", S, 10},
                                                 {"VRFATOCONV", F},     {"CDALMOXARIFE", S, 6}, {"CDLOCALESTOQ", S, 6}};
    // The product kept in stock is CDPRODESTO (the product itself when empty).
    auto rows = sql::select(db,
                            "SELECT P.CDPRODUTO, P.NMPRODUTO, P.SGUNIDADE, COALESCE(E.CDPRODUTO, P.CDPRODUTO), "
                            "COALESCE(E.NMPRODUTO, P.NMPRODUTO), COALESCE(E.SGUNIDADE, P.SGUNIDADE), P.VRFATOCONV, "
                            "R.CDALMOXARIFE, R.CDLOCALESTOQ "
                            "FROM PRODUTO P LEFT JOIN PRODUTO E ON E.CDPRODUTO = P.CDPRODESTO "
                            "LEFT JOIN PRODFILIAL R ON R.CDPRODUTO = P.CDPRODUTO AND R.CDFILIAL = :a "
                            "WHERE P.CDPRODUTO = :b",
                            Params().text(branch).text(product), columnsOf(fields));
    if (rows.empty()) throw MethodError("Produto " + product + " não cadastrado.");
    return makePacket(fields, std::move(rows));
}

}  // namespace

std::vector<MethodDef> estoqueMethods() {
    std::vector<MethodDef> list;
    for (const char* module : {"Est.rdmEstoque", "Est00000.rdmEstoque"}) {
        list.push_back({module, "ProdCadFilial", 2, &prodCadFilial, Access::Read});
        list.push_back({module, "ValidacaoProduto", 2, &validacaoProduto, Access::ReadOne});
        list.push_back({module, "DescEstoqProd", 2, &descEstoqProd, Access::ReadOne});
    }
    return list;
}

}  // namespace appserver
