// The network transport over its driver table.
#pragma once

void net_SelectDriver(int kind);
int net_Init();
int net_Close();
