// Service categories: every service-type name belongs to one of six categories, whose names are
// the texts stored in terminal_service.category and shown by the settings pages.
#pragma once

// The category names indexed by the ServiceCategory value (0 FINANCIAL ... 5 UNKNOWN).
inline constexpr int kServiceCategoryCount = 6;
extern const char ServiceCategoryNameTable[kServiceCategoryCount][32];

// Writes the category name of serviceTypeName (exact, case-sensitive match of the whole name;
// "UNKNOWN" for a name it does not know) into category[64] and returns 0. A null or empty name
// returns -1 and leaves category as it was.
int GetServiceCategory(const char* serviceTypeName, char* category);
