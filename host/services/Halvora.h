#pragma once
// The host's values that screens read: server address, current branch,
// one-branch mode and edit pictures. They come from the settings the shell
// read at start (Configure); until then they are the defaults of Settings.
#include "host/services/Settings.h"

#include <string>

namespace Halvora {

// Makes `settings` the process-wide host settings and points the company
// database connection (host::dtmDBGeral) at its database.
void Configure(const host::Settings& settings);
// The process-wide host settings.
const host::Settings& Current();

std::string WebURL();    // application server host
int WebPort();           // application server port
bool ModuFili();         // one-branch mode
std::string FiliProc();  // current branch, four digits

// Edit pictures ("mask;save-literals;blank") of the host's codes:
//   0  the product tree code CDARVPROD: "99.99.999999;1; " (group, subgroup,
//      item: "01.01.000001", the dots kept in the text).
// Any other type throws std::invalid_argument.
std::string DBPict(int type);

}  // namespace Halvora
