#pragma once

// Sets the application's title and creates the four single objects in their
// order: the main window, the About box, the settings dialog, the data module.
void CreateSingleObjects();

// Destroys the four single objects that exist, newest first, and empties their
// pointers.
void DestroySingleObjects();
