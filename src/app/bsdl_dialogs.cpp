#include "app/tarvis_app.h"

void CTarvisApp::OnManageBSDL() {}
