// Type-level checks: events that the reader accepts are well-typed ChatProtocolEvent literals,
// and the same literals with an extra member are not. Each event is written out in full: TypeScript
// checks excess members only on object literals, not on spreads of a shared base.
import { CHAT_PROTOCOL_VERSION } from "../src/generated/chatProtocol";
import type { ChatProtocolEvent, ChatSyncResult } from "../src/generated/chatProtocol";

const runStarted: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "run",
  conversationId: "conversation",
  runId: "run",
  messageId: "message",
  seq: 1,
  baseRevision: 0,
  type: "run_started",
  recovery: null,
};

const consent: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "run",
  conversationId: "c",
  runId: "r",
  messageId: "m",
  seq: 2,
  baseRevision: 0,
  type: "session_consent_requested",
};

const goal: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "conversation",
  conversationId: "c",
  revision: 3,
  type: "goal_updated",
  goalState: null,
};

const note: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "run",
  conversationId: "c",
  runId: "r",
  messageId: "m",
  seq: 3,
  baseRevision: 0,
  type: "status_note_updated",
  note: null,
};

const plan: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "conversation",
  conversationId: "c",
  revision: 4,
  type: "plan_updated",
  planState: { document: { id: "p", title: "Plan", path: "plan.md" }, mode: "plan", status: "draft", plan: null, updatedAt: 5 },
};

const empty: ChatSyncResult = { protocolVersion: CHAT_PROTOCOL_VERSION, conversationRevision: 0, missingRunIds: [], runs: [] };

const extraTopLevel: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "run",
  conversationId: "c",
  runId: "r",
  messageId: "m",
  seq: 1,
  baseRevision: 0,
  type: "run_started",
  recovery: null,
  // @ts-expect-error an extra member is not part of the protocol
  unexpected: true,
};

const extraNested: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "conversation",
  conversationId: "c",
  revision: 4,
  type: "plan_updated",
  // @ts-expect-error an extra member inside a nested record
  planState: { mode: "plan", status: "draft", plan: null, updatedAt: 5, unexpected: true },
};

const wrongVersion: ChatProtocolEvent = {
  // @ts-expect-error the version is the constant CHAT_PROTOCOL_VERSION
  protocolVersion: CHAT_PROTOCOL_VERSION + 1,
  scope: "conversation",
  conversationId: "c",
  revision: 1,
  type: "title_updated",
  title: "t",
};

// @ts-expect-error a nullable member must be present
const missingNote: ChatProtocolEvent = {
  protocolVersion: CHAT_PROTOCOL_VERSION,
  scope: "run",
  conversationId: "c",
  runId: "r",
  messageId: "m",
  seq: 3,
  baseRevision: 0,
  type: "status_note_updated",
};

export const samples = [runStarted, consent, goal, note, plan, empty, extraTopLevel, extraNested, wrongVersion, missingNote];
