// Files handed over by another invocation: opened a slice per step of the UI loop, so a
// request of thousands of files never holds the loop for longer than one slice.
#include <algorithm>

#include "app/shell/app.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

void App::queueFileOpens(std::vector<FileTarget> files, std::function<void(base::Error)> done) {
  fileOpens.Requests.push_back({newFileOpenJob(std::move(files), fileOpens.MaxFiles ? fileOpens.MaxFiles : maxOpenFiles()), std::move(done)});
  // Behind a request still opening, this one waits for its turn.
  if (!fileOpens.Posted && fileOpens.Requests.size() == 1) stepFileOpens();
}

void App::stepFileOpens() {
  fileOpens.Posted = false;
  while (!fileOpens.Requests.empty()) {
    auto& front = fileOpens.Requests.front();
    if (EditorGroup)
      openFileSlice(*EditorGroup, front.Job, std::max<size_t>(1, fileOpens.SliceFiles));
    else
      front.Job.Next = front.Job.Targets.size();
    if (front.Job.Done()) {
      FileOpenRequest r = std::move(front);
      fileOpens.Requests.pop_front();
      ApplyFileTargets(r.Job.Opened);
      if (r.Job.LeftOut > 0) statusMessage(leftOutMessage(r.Job.LeftOut, r.Job.Targets.size()), view::NotifyWarning);
      if (Settings.Editor.FocusOnOpen) focusEditor();
      if (r.Done) r.Done(fileOpenError(r.Job));
      if (fileOpens.Requests.empty()) return;
    }
    App* a = this;
    auto step = [a] { a->stepFileOpens(); };
    if (fileOpens.Post) {
      fileOpens.Posted = true;
      fileOpens.Post(std::move(step));
      return;
    }
    if (tasks.post && !tasks.closed && !tasks.post(std::move(step))) {
      fileOpens.Posted = true;
      return;
    }
    // No loop to come back: the rest now.
  }
}

}  // namespace zuv::app
