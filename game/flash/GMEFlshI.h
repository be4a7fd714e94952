#pragma once
// "GMEFlshI": moves the progress clips of the editor movie: "/curseur" at the part of the route still
// ahead, "/deroul" at the editor's scroll value, "/curseur_ghost" at the ghost's position.

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"

struct GMEEditorState;

class GMEFlshI : public MngBase {
public:
    const char* GetName() override { return "GMEFlshI"; }
    void Update(float dt, float t) override;
    void Show(const GMEEditorState& editor);

    qvFlashHandle movie = nullptr;
};
