#include "flash/GMVideoBumper.h"

#include <cstring>

#include "frame/GApplication.h"

VideoRequest& GetVideoRequest() {
    static VideoRequest request;
    return request;
}

void SetVideoRequest(const char* fileName, int32_t modeAfterVideo) {
    VideoRequest& request = GetVideoRequest();
    memset(request.fileName, 0, sizeof(request.fileName));
    if (fileName) {
        strncpy(request.fileName, fileName, sizeof(request.fileName) - 1);
    }
    request.pending = true;
    request.modeAfterVideo = modeAfterVideo;
}

void GMVideoBumper::Enter() {
    VideoRequest& request = GetVideoRequest();
    request.pending = false;
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(request.modeAfterVideo);
    }
    RequestQuit();
}
