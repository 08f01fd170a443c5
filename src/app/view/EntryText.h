// The texts the whitelist view shows for an entry: the last-hit time in the user's
// formats, the domain of a sender address and the row's hint. The model asks for them
// when a cell is painted or a hint is due, so nothing here is kept; no widgets involved.
#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "app/view/DozoList.h"

// The engine's text (the 8-bit code page the database stores) as the widgets show it.
QString FromAnsi(const std::string& text);

// The date in the user's short date format, one blank, the time in the long time format.
// Empty for a value that names no day between the years 1 and 9999.
QString FormatLastHit(double lastHit);

// The part after the last ':' (a transport prefix such as "smtp:"), then after its first
// '@'; empty without an '@'. An address literal "[...]" loses its brackets.
std::string DomainOfAddress(std::string_view address);

// Who the entry lets through, in each mode of the mail filter service.
QString RowHint(const TDozoEntry& entry);
