#pragma once
// What job selection's NEW does once the load page has made the new job's
// file and its store runs (the kernel parked): the job is seeded from the
// last job, its header written, the rate map cleared, the job setup page
// opened in mode 1 (it names the job), and the job's jobs-history record
// and placeholder preview made.
//
//   if (store running) {
//       TPageFlags f = SetUpNewJob(this, env, fileName);
//       ... rebuild the job list, select the job's name, stop the store ...
//   }
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

// `fileName` is the new job file's name (no folder); empty: the job is
// seeded and its header written, nothing more. Answers the flags of the
// job setup page; `created` (when given) is true once the job is in the job
// list. A setup page closed from outside (a signal) creates nothing: the
// store stops and the new file is removed.
TPageFlags SetUpNewJob(TUIBaseForm* opener, const pages::SPageEnv& env, const std::string& fileName,
                       bool* created = nullptr);
