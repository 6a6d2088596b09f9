/*
 * Gives the pod link its view of the work state, the configuration and the current rig. The rig,
 * the simulate flag and the brightness are reached through stored functions that run at each call,
 * so a change of rig is seen the next time. PodPortField picks the pod record by control type, for
 * reading the port in PodRigSettingsFrom and for writing it in SetPodRecordCommsPort.
 */
#include "API/Mistbox/PodLinkEnvironment.h"

#include <mutex>
#include <utility>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Mistbox/PodRecords.h"

namespace {

// The CommsPort of the rig's pod record of its type; null for other types.
template <class Rig>
auto PodPortField(Rig& rig) -> decltype(&rig.Mistbox6106Params.CommsPort) {
    // Being a template, this serves const and writable rigs alike: the pointer it returns is const
    // when the rig is. A new pod type needs a case here, or its port reads as empty and cannot be
    // set.
    switch (rig.ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return &rig.Mistbox6106Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6107: return &rig.Mistbox6107Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6110: return &rig.Mistbox6110Params.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6107H: return &rig.Mistbox6107HParams.CommsPort;
        case ect_AUTO_SPRAY_BOOM_6109H: return &rig.Mistbox6109HParams.CommsPort;
        default: return nullptr;
    }
}

}  // namespace

TPodRigSettings PodRigSettingsFrom(const CRigParams& rig) {
    TPodRigSettings s;
    s.ControlType = rig.ControlType.load();
    s.LightBarBrightness = rig.ExternalLightBar.Brightness;
    const CSharedText* port = PodPortField(rig);
    s.PodCommsPort = port ? port->Get() : std::string();
    s.NumberOfSections = rig.SectionParams.NumberOfSections;
    s.TotalWidthMetres = rig.SectionParams.GetTotalWidth();
    // Taken from the 6106 record whatever the control type; only the port follows the type.
    s.Pod6106 = Pod6106SettingsFrom(rig.Mistbox6106Params);
    return s;
}

bool SetPodRecordCommsPort(CRigParams& rig, const std::string& port) {
    CSharedText* field = PodPortField(rig);
    if (!field) return false;
    field->Set(port);
    return true;
}

CRigPodEnvironment::CRigPodEnvironment(CWorkCollection* work, CConfigParams* config)
    : CRigPodEnvironment(
          work, [config]() -> CRigParams* { return config ? config->CurrentRig.Get() : nullptr; },
          [config] { return config != nullptr && config->SimulatePod.load(); },
          [config]() -> int32_t { return (config && config->Globals) ? config->Globals->ScreenBrightness.load() : 10; }) {}

CRigPodEnvironment::CRigPodEnvironment(CWorkCollection* work, TCurrentRig currentRig, TFlag simulatePod,
                                       TValue screenBrightness)
    : m_Work(work),
      m_CurrentRig(std::move(currentRig)),
      m_SimulatePod(std::move(simulatePod)),
      m_ScreenBrightness(std::move(screenBrightness)) {}

bool CRigPodEnvironment::IsRQ9000Present() { return m_Work != nullptr && m_Work->GetRQ9000Present(); }

bool CRigPodEnvironment::IsApplicationOn() {
    if (m_Work == nullptr) return false;
    // Under the work-state lock: the kernel writes the flag from its thread.
    std::lock_guard<std::recursive_mutex> lock(m_Work->GetLock());
    return m_Work->ApplicationOn != 0;
}

// Calling an empty std::function throws, hence the test first.
bool CRigPodEnvironment::SimulatePod() { return m_SimulatePod && m_SimulatePod(); }

int32_t CRigPodEnvironment::ScreenBrightness() { return m_ScreenBrightness ? m_ScreenBrightness() : 10; }

bool CRigPodEnvironment::GetRig(TPodRigSettings& out) {
    CRigParams* rig = m_CurrentRig ? m_CurrentRig() : nullptr;
    // On false the caller's settings are left untouched.
    if (rig == nullptr) return false;
    out = PodRigSettingsFrom(*rig);
    return true;
}

void CRigPodEnvironment::SetPodCommsPort(const std::string& port) {
    CRigParams* rig = m_CurrentRig ? m_CurrentRig() : nullptr;
    // The result is dropped: for a type that is not a pod, nothing is written and the caller is
    // not told.
    if (rig != nullptr) SetPodRecordCommsPort(*rig, port);
}
