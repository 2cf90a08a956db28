/*
 * Turns the command line into an Options value and holds the help text. ParseOptions first lets
 * host::Settings take its own options, then reads what is left with the help of TakeValue. An
 * unknown option or a bad value ends in an OptionsError.
 */
#include "shell/Options.h"

#include <algorithm>
#include <cctype>

#include "shell/Package.h"

namespace shell {

namespace {

// "--name value" or "--name=value"; advances i past the value.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value) {
    // Only an exact name or the name followed by "=" matches. False means that the argument is
    // another option, with i and value untouched.
    const std::string& arg = args[i];
    if (arg == name) {
        // The next argument is taken whatever it looks like: "--screenshot --headless" makes
        // "--headless" the file name.
        if (i + 1 >= args.size()) throw OptionsError("A opção " + name + " precisa de um valor.");
        value = args[++i];
        return true;
    }
    // rfind from position 0 tests only the start of the argument. For "--open=GER11400" the name
    // has 6 characters, so the value starts at 7. "--open=" gives an empty value, which the caller
    // must judge.
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// The lambda takes unsigned char because toupper is undefined for the negative values a plain char
// may hold, as in UTF-8 text.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

// Asking for help does not stop the loop, so a wrong option after --help still throws. When an
// option is repeated, the last value stays.
Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> rest;
    options.settings = host::Settings::FromCommandLine(args, &rest);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        std::string value;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (TakeValue(rest, i, "--open", value)) {
            // Case does not matter: "ger11400" is accepted too.
            if (Upper(value) != "GER11400")
                throw OptionsError("Tela desconhecida em --open: '" + value + "' (a tela disponível é GER11400).");
            options.openReceipt = true;
        } else if (TakeValue(rest, i, "--screenshot", value)) {
            if (value.empty()) throw OptionsError("A opção --screenshot precisa de um arquivo.");
            options.screenshot = value;
        } else if (TakeValue(rest, i, "--package", value)) {
            if (value.empty()) throw OptionsError("A opção --package precisa de um arquivo.");
            options.package = value;
        } else {
            throw OptionsError("Opção desconhecida: " + arg);
        }
    }
    // The default is looked up only when no --package was given.
    if (options.package.empty()) options.package = DefaultPackagePath();
    return options;
}

// Also lists options that ParseOptions does not match itself, such as --server and --db, which are
// left to host::Settings.
std::string UsageText() {
    return "Uso: host-shell [opções]\n"
           "  --open GER11400        abre a tela de recebimento ao iniciar\n"
           "  --headless             sem tela: lê comandos JSON, um por linha (docs/automation.md)\n"
           "  --screenshot ARQ.png   grava a janela principal em PNG depois de abrir e sai\n"
           "                         (com --headless: ao receber quit ou no fim da entrada)\n"
           "  --package ARQ.so       o pacote a carregar (padrão: lib/libPkg_ger11400.so)\n"
           "  --server HOST:PORTA    servidor de aplicação (padrão 127.0.0.1:8211)\n"
           "  --branch CODIGO        filial atual (padrão 0001)\n"
           "  --branch-mode | --no-branch-mode   uma filial só (padrão: não)\n"
           "  --db sqlite:ARQ | --db postgresql://...   banco de dados da empresa\n"
           "  --reports PASTA        definições de relatório\n"
           "  --settings ARQ         arquivo de configuração (docs/settings.md)\n"
           "  --token-file ARQ       arquivo com o token de acesso ao servidor de aplicação\n"
           "  --tls | --no-tls       fala com o servidor de aplicação por HTTPS (padrão: não)\n"
           "  --ca-file ARQ          certificados (PEM) que assinam o certificado do servidor\n"
           "  --help                 esta ajuda\n";
}

}  // namespace shell
