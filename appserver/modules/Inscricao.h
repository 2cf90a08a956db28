#pragma once
// Brazilian tax numbers of suppliers: company (14 digits, "J") and person
// (11 digits, "F") inscriptions, their check digits and shown form.
#include <string>
#include <string_view>

namespace appserver {

// The 14-digit company number from its first 12 digits, check digits added.
std::string companyNumber(std::string_view first12);
// The 11-digit person number from its first 9 digits, check digits added.
std::string personNumber(std::string_view first9);

bool validCompanyNumber(std::string_view digits14);
bool validPersonNumber(std::string_view digits11);

// "12.345.678/0001-95" for "J", "123.456.789-09" for "F"; the text as it is
// for any other type or length.
std::string formatInscription(std::string_view number, std::string_view personType);

}  // namespace appserver
