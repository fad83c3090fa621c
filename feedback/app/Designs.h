#pragma once
// The designs of the program's windows, built into the program from their form files.

namespace feedback {

// Registers each window's design for its class (later creations read it).
void RegisterFeedbackDesigns();

} // namespace feedback

namespace feedback {

// Registers the classes the designs name (the skinned controls, the class library's own).
void RegisterFeedbackClasses();

} // namespace feedback
