#pragma once

class QQmlEngine;

// Makes the view components (the QML module Brellow.Ui, `import Brellow.Ui`) available to an
// engine: registers the module's C++ types once per process, adds the module's import path
// and loads the symbol font. Call it on every engine that loads our views.
void registerUiModule(QQmlEngine &engine);
