#pragma once

// Tells Qt the program's name, version and desktop entry. Call before QApplication exists,
// so that the desktop file name reaches the windows it creates.
void describeApplication();
