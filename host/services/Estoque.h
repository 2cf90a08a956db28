#pragma once
// The host's stock routines, answered by the stock modules of the
// application server ("Est.rdmEstoque", "Est00000.rdmEstoque"). Each failure
// (the server's refusal or an unreachable server) shows its message in an
// error dialog and ends the user action with tk::Abort().
#include "host/services/NetConnection.h"

#include "data/DataSet.h"
#include "data/Value.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Lib00210 {

// Validates a product tree code (CDARVPROD): the product exists and, when a
// branch is given, is registered and active in it. Uses a connection of its
// own to "Est.rdmEstoque" at Halvora's server address. `kind` names the
// validation; the only one is the standard " ", and any value validates the
// same way. Returns the product's packet (CDPRODUTO, CDARVPROD, NMPRODUTO,
// SGUNIDADE, CDPRODESTO, VRFATOCONV).
nlohmann::json Validacao_Produto(const std::string& branch, const std::string& treeCode, const std::string& kind = " ");
// The same through `net` (a connection to "Est.rdmEstoque" that stays open),
// for a screen that validates product after product: no connection is made
// for each of them.
nlohmann::json Validacao_Produto(host::TNetConnection& net, const std::string& branch, const std::string& treeCode,
                                 const std::string& kind = " ");

}  // namespace Lib00210

namespace Lib00200 {

// Checks through `net` (a stock module) that the product (CDPRODUTO) is
// registered and active in the branch. With `quiet` false a failure shows
// its message and abandons; with `quiet` true it only returns false. Right
// after Validacao_Produto through the same connection found this product
// for this branch (which checks the same), that answer is taken and no call
// is made.
bool ProdCadFilial(host::TNetConnection& net, const std::string& branch, const std::string& product,
                   bool quiet = false);

}  // namespace Lib00200

namespace Lib00206 {

// The stock description of the current row's product (field CDPRODUTO of
// `items`) in the branch, asked through `infoProd`. A row without a product
// code has nothing to describe and is left alone. When `items` is in edit or
// insert state, its fields CDALMOXARIFE and CDLOCALESTOQ (those it has) take
// the product's warehouse and stock location in the branch.
//
// The ten flags, five texts and two dates are options of the stock
// description that this stock server does not distinguish: they are
// accepted as given and do not change the result.
void DescEstoqProdCli(host::TNetConnection& netEstoque, host::TNetConnection& infoProd, const std::string& branch,
                      data::TDataSet& items, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, bool f8,
                      bool f9, bool f10, const std::string& t1, const std::string& t2, const std::string& t3,
                      const std::string& t4, const std::string& t5, const data::DateTime& d1, const data::DateTime& d2);

}  // namespace Lib00206
