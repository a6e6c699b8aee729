// Placeholder so the tool library has a source until its commands are written; delete it then.
namespace device_tool_placeholder {
int Unused() { return 0; }
}
