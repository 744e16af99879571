// Stand-in for the simulation's global records until the game modules exist.
#include "sim/game.h"

GameModeFlags GameMode;
LoopbackLink Loopback;
GameRecord Game;
ClientRecord Client;
LevelSelectRecord LevelSelect;
