// Object drawing.
#pragma once

// The light of the world's models from the sun, at a client mission start.
void Object_InitLight();
