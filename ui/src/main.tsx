import { render } from 'preact';
import { Bridge, bridgeUrl, tokenFromHash, type SocketLike } from './bridge/bridge';
import { App } from './shell/App';
import { Workspace } from './state/workspace';
import './styles.css';

const token = tokenFromHash(location.hash) ?? sessionStorage.getItem('telvo-token') ?? '';
// The token survives a reload even when the fragment has been dropped.
if (token) sessionStorage.setItem('telvo-token', token);
const bridge = new Bridge({ url: bridgeUrl(location), token, createSocket: (url) => new WebSocket(url) as unknown as SocketLike });
void import('./hostlink/relay').then((m) => m.startHostLinkRelay(bridge));
const ws = new Workspace(bridge);
ws.start();
render(<App ws={ws} />, document.getElementById('app')!);
