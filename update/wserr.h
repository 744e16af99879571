// The texts of socket error numbers, each beginning with "WS_ERR: ",
// shared by the companion programs' network clients.
#pragma once

#include <cstdint>

// The text for a socket error number ("WS_ERR: Unknown Winsock error" for
// numbers the table does not hold).
const char* wserr_Text(int32_t code);
