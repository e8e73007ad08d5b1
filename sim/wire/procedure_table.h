// The procedures of the wire, one row each: the procedure, its number, and
// what serves it.
//
//   RSMSIM_OPERATION(procedure, number, arguments, answer)
//     An RSM operation: its arguments and answer are records of
//     procedures.h.  The client's stub (client/forward_operations.cpp) and
//     the service's handler (service/dispatch.cpp) are written by hand,
//     since the operations take the caller's memory and the connection's
//     sessions into account.
//
//   RSMSIM_CONTROL(procedure, number, function, signature)
//     A control call of rsmsim/control.h: the arguments are the function's
//     parameters in order, the answer its result (nothing for void), each
//     as the codec carries it (wire/signature.h).  The client's stub and
//     the service's handler are expanded from the row, so that a new control
//     call is a row here and its function in the model.  A procedure whose
//     service does more than call the function specializes its handler in
//     service/dispatch.cpp.
//
//   RSMSIM_CONTROL_OWN(procedure, number, function)
//     A control call whose stub and handler are written by hand, because
//     it hands back more than its result (loadWorld's error, peek's record).
//
// Numbers are the protocol: a row keeps its number for good.
#pragma once

#define RSMSIM_PROCEDURES(RSMSIM_OPERATION, RSMSIM_CONTROL, RSMSIM_CONTROL_OWN)                                        \
    RSMSIM_OPERATION(OpenSession, 10, OpenIn, OpenOut)                                                                 \
    RSMSIM_OPERATION(CloseSession, 11, SessionIn, ResultOut)                                                           \
    RSMSIM_OPERATION(CreatePool, 12, CreatePoolIn, IdOut)                                                              \
    RSMSIM_OPERATION(DeletePool, 13, ObjectIn, ResultOut)                                                              \
    RSMSIM_OPERATION(Enumerate, 14, EnumerateIn, EnumerateOut)                                                         \
    RSMSIM_OPERATION(GetInformation, 15, InformationIn, InformationOut)                                                \
    RSMSIM_OPERATION(SetInformation, 16, InformationIn, InformationOut)                                                \
    RSMSIM_OPERATION(Allocate, 17, AllocateIn, IdOut)                                                                  \
    RSMSIM_OPERATION(Deallocate, 18, DeallocateIn, ResultOut)                                                          \
    RSMSIM_OPERATION(Move, 19, MoveIn, ResultOut)                                                                      \
    RSMSIM_OPERATION(Mount, 20, MountIn, IdOut)                                                                        \
    RSMSIM_OPERATION(Dismount, 21, DismountIn, ResultOut)                                                              \
    RSMSIM_OPERATION(UpdateOmid, 22, OmidIn, ResultOut)                                                                \
    RSMSIM_OPERATION(SubmitRequestA, 23, RequestAIn, IdOut)                                                            \
    RSMSIM_OPERATION(SubmitRequestW, 24, RequestWIn, IdOut)                                                            \
                                                                                                                       \
    RSMSIM_CONTROL(Reset, 100, reset, void())                                                                          \
    RSMSIM_CONTROL(SaveWorld, 101, saveWorld, std::string())                                                           \
    RSMSIM_CONTROL_OWN(LoadWorld, 102, loadWorld)                                                                      \
    RSMSIM_CONTROL_OWN(Peek, 103, peek)                                                                                \
    RSMSIM_CONTROL(ObjectType, 104, objectType, DWORD(const NTMS_GUID&))                                               \
    RSMSIM_CONTROL(OperatorRequests, 105, operatorRequests, std::vector<OperatorRequest>())                            \
    RSMSIM_CONTROL(OpenSessions, 106, openSessions, std::vector<HANDLE>())                                             \
    RSMSIM_CONTROL(SessionApplication, 107, sessionApplication, std::string(HANDLE))                                   \
    RSMSIM_CONTROL(InjectFault, 108, injectFault, void(Op, DWORD, unsigned, const NTMS_GUID*))                         \
    RSMSIM_CONTROL(ClearFaults, 109, clearFaults, void())                                                              \
    RSMSIM_CONTROL(Calls, 110, calls, std::vector<Call>())                                                             \
    RSMSIM_CONTROL(ClearCalls, 111, clearCalls, void())                                                                \
    RSMSIM_CONTROL(SetCallLog, 112, setCallLog, void(bool))                                                            \
    RSMSIM_CONTROL(OmidLabel, 113, omidLabel, std::optional<OmidLabel>(const NTMS_GUID&))                              \
    RSMSIM_CONTROL(FindPool, 114, findPool, std::optional<NTMS_GUID>(const std::string&))                              \
    RSMSIM_CONTROL(PoolPath, 115, poolPath, std::string(const NTMS_GUID&))                                             \
    RSMSIM_CONTROL(AddMediaType, 116, addMediaType, NTMS_GUID(const std::string&, DWORD))                              \
    RSMSIM_CONTROL(AddLibrary, 117, addLibrary, NTMS_GUID(const LibrarySpec&))                                         \
    RSMSIM_CONTROL(AddLibraryMediaType, 118, addLibraryMediaType, void(const NTMS_GUID&, const NTMS_GUID&))            \
    RSMSIM_CONTROL(SetLibraryState, 119, setLibraryState, void(const NTMS_GUID&, DWORD))                               \
    RSMSIM_CONTROL(AddDrive, 120, addDrive, NTMS_GUID(const NTMS_GUID&, const std::string&))                           \
    RSMSIM_CONTROL(AddSlot, 121, addSlot, NTMS_GUID(const NTMS_GUID&, DWORD))                                          \
    RSMSIM_CONTROL(AddPool, 122, addPool, NTMS_GUID(const std::string&, DWORD, const NTMS_GUID*))                      \
    RSMSIM_CONTROL(FreePool, 123, freePool, NTMS_GUID(const NTMS_GUID&))                                               \
    RSMSIM_CONTROL(ImportPool, 124, importPool, NTMS_GUID(const NTMS_GUID&))                                           \
    RSMSIM_CONTROL(AddCartridge, 125, addCartridge, Cartridge(const CartridgeSpec&))                                   \
    RSMSIM_CONTROL(LoadDrive, 126, loadDrive, void(const NTMS_GUID&, const NTMS_GUID&, DWORD))                         \
    RSMSIM_CONTROL(BuildDefaultWorld, 127, buildDefaultWorld, DefaultWorld())                                          \
    RSMSIM_CONTROL(SetPoolType, 128, setPoolType, void(const NTMS_GUID&, DWORD))                                       \
    RSMSIM_CONTROL(SetDriveState, 129, setDriveState, void(const NTMS_GUID&, DWORD))                                   \
    RSMSIM_CONTROL(SetFullWidthTexts, 130, setFullWidthTexts, void(bool))                                              \
    RSMSIM_CONTROL(InjectFaultAtCall, 131, injectFaultAtCall, void(DWORD, unsigned))                                   \
    RSMSIM_CONTROL(InjectEmptyListing, 132, injectEmptyListing, void(unsigned, const NTMS_GUID*))                      \
    RSMSIM_CONTROL(FiredFaults, 133, firedFaults, std::vector<FiredFault>())                                           \
    RSMSIM_CONTROL(AnswerRequest, 134, answerOperatorRequest, void(const NTMS_GUID&, bool))                            \
    RSMSIM_CONTROL(RemoveCartridge, 135, removeCartridge, void(const NTMS_GUID&))                                      \
    RSMSIM_CONTROL(InjectCartridge, 136, injectCartridge, NTMS_GUID(const NTMS_GUID&, const std::string&, DWORD))      \
    RSMSIM_CONTROL(SetSparseRecords, 137, setSparseRecords, void(bool))                                                \
    RSMSIM_CONTROL(InjectLongListing, 138, injectLongListing, void(DWORD, unsigned, const NTMS_GUID*))                 \
    RSMSIM_CONTROL(AttachChanger, 160, attachChanger, std::string(const NTMS_GUID&, const std::string&))               \
    RSMSIM_CONTROL(ChangerBinding, 161, changerBinding, std::string(const NTMS_GUID&))                                 \
    RSMSIM_CONTROL(PendingFaults, 139, pendingFaults, std::vector<PendingFault>())                                     \
    RSMSIM_CONTROL(OperatorRequestState, 140, operatorRequestState, std::optional<DWORD>(const NTMS_GUID&))            \
    RSMSIM_CONTROL(InventoryLibrary, 162, inventoryLibrary, std::string(const NTMS_GUID&))
