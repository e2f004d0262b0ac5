// A share to one decimal, as the gang's totals and the report show it.
#pragma once

#include <cstdint>
#include <string>

// "66.7%" of part in whole, "-" when whole is 0. Rounded to the nearest
// tenth, except that a share short of the whole never reads "100.0%" and
// one above none never "0.0%": a yield beside a FAIL must not look perfect,
// nor a slot that failed a board look clean.
std::string Percent(uint64_t part, uint64_t whole);
