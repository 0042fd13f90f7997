// The text screen, the speaker, the wait and the PC ports, on the console.
#pragma once

#include <cstdint>

// Switches to 80-column colour text mode: clears a terminal console.
void SetTextMode3();
// Sets the text colour (0-15) on a terminal console.
void SetTextColor(uint8_t color);
// Starts the speaker: a BEL to a terminal console.
void Sound(uint16_t hz);
// Stops the speaker.
void NoSound();
// Waits ms milliseconds (a safe point).
void Delay(uint16_t ms);
// Returns 0: there are no PC ports here.
uint8_t PortIn(uint16_t port);
// Does nothing: there are no PC ports here.
void PortOut(uint16_t port, uint8_t value);
