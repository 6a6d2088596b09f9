/*
 * Answers the spray links' questions from the work state and from whichever rig is current at the
 * moment of the call; nothing read is kept, so a change of rig shows at the next call.
 */
#include "API/Interfaces/SprayLinkEnvironment.h"

#include <utility>

#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/WorkCollection.h"

CRigSprayEnvironment::CRigSprayEnvironment(CWorkCollection* work, TCurrentRig currentRig)
    : m_Work(work), m_CurrentRig(std::move(currentRig)) {}

bool CRigSprayEnvironment::IsRQ9000Present() { return m_Work != nullptr && m_Work->GetRQ9000Present(); }

bool CRigSprayEnvironment::GetSettings(eSprayController model, TSprayControllerSettings& out) {
    // An empty function counts the same as no current rig: the answer is false and out stays as
    // the caller left it.
    CRigParams* rig = m_CurrentRig ? m_CurrentRig() : nullptr;
    if (rig == nullptr) return false;
    // The rig's own type, whatever the model asked for: a link compares it with its own before
    // following CommsPort.
    out.ControlType = rig->ControlType.load();
    if (model == eSprayController::Model7300) {
        const CSprayController7300Params& r = rig->SprayController7300Params;
        out.CommsPort = r.CommsPort.Get();
        out.TargetRate = r.TargetRate.load();
        out.ControlRate = r.ControlRate.load();
    } else {
        const CSprayController73V1Params& r = rig->SprayController73V1Params;
        out.CommsPort = r.CommsPort.Get();
        out.TargetRate = r.TargetRate.load();
        out.ControlRate = r.ControlRate.load();
    }
    return true;
}

void CRigSprayEnvironment::SetCommsPort(eSprayController model, const std::string& port) {
    CRigParams* rig = m_CurrentRig ? m_CurrentRig() : nullptr;
    if (rig == nullptr) return;
    if (model == eSprayController::Model7300) rig->SprayController7300Params.CommsPort.Set(port);
    else rig->SprayController73V1Params.CommsPort.Set(port);
}
