#pragma once

class QWidget;

// Window-shell duties. On a desktop panel the orientation is fixed by the
// mounting and there is no status bar, so both calls only log.
class ToolsDevice final
{
public:
    void lockScreenLandscape();
    void setStatusBarDark();
};
