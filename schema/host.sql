-- The network host's own table: the responses it sent to write requests that carried an Idempotency-Key,
-- so that a caller that retries (after a lost answer, a time-out, a restart) gets the first answer back
-- and nothing is written twice. A row is written in the same transaction as the writes of the request it
-- answers, so it exists exactly when they do. Created only when missing, so the script can run again.
--
-- FKeyHash is the SHA-256 digest (64 lower-case hexadecimal digits) of the caller's key: keys compare
-- byte for byte, which the database's case-insensitive comparison of text would not do for the key
-- itself. Keys are the caller's own: the same key from two users names two requests. FRequestHash is the
-- digest of the request (path and body), to tell a retry from another request under a reused key.
-- FCreated lets the host forget old keys.

IF OBJECT_ID('t_BK_RpcIdempotency') IS NULL
BEGIN
  CREATE TABLE t_BK_RpcIdempotency (
    FUserID       int NOT NULL,
    FKeyHash      char(64) NOT NULL,
    FRequestHash  char(64) NOT NULL,
    FResponse     text NOT NULL,
    FCreated      datetime NOT NULL,
    CONSTRAINT pk_t_BK_RpcIdempotency PRIMARY KEY (FUserID, FKeyHash)
  )
  CREATE INDEX ix_t_BK_RpcIdempotency_FCreated ON t_BK_RpcIdempotency (FCreated)
END
GO
