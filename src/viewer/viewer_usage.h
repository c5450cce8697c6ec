// The --help text of tallyback-stats, made from the catalogue of views
// (view_catalogue.h) and the rows of the other options (option_rows.h).
#pragma once

#include <string>

const std::string& viewerUsage();
